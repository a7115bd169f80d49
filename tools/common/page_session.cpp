/*
 * Drives a PNG driver through its entry points, as a host would, with tag lists carrying the
 * settings. To read, OpenPageForReading opens a document and its page into a PageSession,
 * ReadPageFormat turns the page's tags into a PageFormat, ReadRows fetches bytes, and CloseSession
 * releases both. WritePage does a whole output document in one call: open, tags, rows, close. Both
 * sides share OpenDocument, which frees the instance itself whenever it fails. A session keeps a
 * pointer to its DriverHost, so the host must outlive it.
 */
#include "common/page_session.h"

#include <algorithm>

namespace vekhost {
namespace {

// The page tags every page must carry to be read.
int32_t ReadRequired(VektTagList tags, int32_t id, uint32_t& value) {
    // An absent tag and a failed read both return before value is assigned, so the caller's field
    // keeps what it had.
    VektTag tag = VektTagListFind(tags, id);
    if (!tag) return VEK_E_MISSING_TAG;
    int32_t v = 0;
    int32_t status = VektTagGetValue(tag, &v);
    if (status < 0) return status;
    // The tag interface hands out signed values; the cast keeps the 32 bits, so widths above
    // INT32_MAX survive.
    value = uint32_t(v);
    return 0;
}

int32_t ReadRational(VektTag tag, uint32_t out[2]) {
    int32_t count = 0;
    int32_t status = VektTagGetCount(tag, &count);
    if (status < 0) return status;
    if (count < 1) return VEK_E_MISSING_TAG;
    // A rational is a pair of 32-bit numbers, so one value fills two slots. It is read into a
    // local pair first, so out changes only on success.
    uint32_t value[2] = {0, 0};
    status = VektTagGetValues(tag, 0, VEKT_RATIONAL, 1, value);
    if (status < 0) return status;
    out[0] = value[0];
    out[1] = value[1];
    return 0;
}

// ColorMap: red of entry k at index k, green at n + k, blue at 2n + k, with n
// a third of the count. Only the first 256 entries are fetched, so a huge
// announced palette costs nothing.
int32_t ReadPalette(VektTag tag, PageFormat& format) {
    int32_t count = 0;
    int32_t status = VektTagGetCount(tag, &count);
    if (status < 0) return status;
    // A map too short for a single colour counts as no palette and not as an error.
    if (count < 3) return 0;
    int32_t n = count / 3;
    int32_t kept = std::min(n, 256);
    std::vector<uint16_t> plane(size_t(kept) * 3);
    for (int32_t c = 0; c < 3; c++) {
        // Planes are read at the announced spacing but stored at the kept one. With a count of
        // 196608, n is 65536 and kept is 256: reads start at 0, 65536 and 131072 and land at 0,
        // 256 and 512.
        status = VektTagGetValues(tag, c * n, VEKT_SHORT, kept, plane.data() + size_t(c) * size_t(kept));
        if (status < 0) return status;
    }
    // Holds the announced number of entries, which can exceed the size of the stored palette.
    format.colorMapEntries = uint32_t(n);
    format.palette.resize(size_t(kept));
    for (int32_t k = 0; k < kept; k++)
        format.palette[size_t(k)] = {plane[size_t(k)], plane[size_t(kept + k)], plane[size_t(2 * kept + k)]};
    return 0;
}

// Each step runs only while the status is 0, so the first failure is the one returned. A base
// value of 0 stands for no base URL.
int32_t FillDocumentTags(VektTagList tags, const std::string& name, uint32_t openFlags, uint32_t baseUrlValue = 0) {
    if (!tags) return VEK_E_GENERAL;
    int32_t status = SetTextTag(tags, VEKT_FILE_NAME, name);
    if (status == 0) status = SetLongTag(tags, VEKT_FILE_FORMAT, VEKT_LONG, VEKPNG_FORMAT_CODE);
    if (status == 0) status = SetLongTag(tags, VEKT_OPEN_ARGUMENT, VEKT_LONG, 0);
    if (status == 0) status = SetLongTag(tags, VEKT_BASE_URL, VEKT_LONG, baseUrlValue);
    if (status == 0) status = SetLongTag(tags, VEKT_OPEN_FLAGS, VEKT_LONG, openFlags);
    return status;
}

int32_t InstanceError(const DriverHost& driver, PngInstance* instance) {
    int32_t code = Entry<VekPngInstanceFn>(driver, VEKIF_ERROR)(instance);
    // The call is made after a failure, so an instance that reports no negative code still yields
    // an error and never looks like success.
    return code < 0 ? code : VEK_E_GENERAL;
}

// A page entry point's result: -1 means "see the instance's last error".
int32_t PageResult(const DriverHost& driver, PngInstance* instance, int32_t result) {
    // Positive results, such as byte counts, become 0, so callers need only test for 0.
    if (result >= 0) return 0;
    return result == VEK_E_GENERAL ? InstanceError(driver, instance) : result;
}

// The base URL of the document being opened with one, and the open of the
// instance's table that the table below hands it to. Per thread: the driver
// calls the table on the thread that opens the document, and threads may
// open documents of their own at once.
thread_local const char16_t* openBaseUrl = nullptr;
// Saved from the table before its open is replaced; otherwise OpenWithBaseUrl would have nothing
// but itself to call.
thread_local VekIoOpenFn driverOpen = nullptr;

int32_t VEK_CALL OpenWithBaseUrl(const void* name, int32_t formatCode, int32_t openArgument, const void*,
                                 int32_t openFlags) {
    // The base argument that arrives is dropped in favour of this thread's openBaseUrl; everything
    // else passes through unchanged. UseBaseUrl must have run on the same thread first.
    return driverOpen(name, formatCode, openArgument, openBaseUrl, openFlags);
}

// The BaseUrl tag is 32 bits wide, so where addresses are wider it can carry
// none; there the base reaches the driver's own open through a table of the
// host's that differs from the driver's only in its open.
int32_t UseBaseUrl(const DriverHost& driver, PngInstance* instance, const std::u16string& baseUrl,
                   uint32_t* tagValue) {
    // With 32-bit addresses the pointer itself fits in the tag. On either route only the pointer
    // is passed on, so the caller's string must stay alive and unchanged while the document is
    // opened.
    if (sizeof(void*) == sizeof(uint32_t)) {
        *tagValue = uint32_t(reinterpret_cast<uintptr_t>(baseUrl.c_str()));
        return 0;
    }
    IOFns table;
    int32_t status = Entry<VekPngGetIOFnsFn>(driver, VEKIF_GET_IOFNS_W)(instance, &table);
    if (status != 0) return status < 0 ? status : VEK_E_GENERAL;
    // The base is UTF-16, so only a version-4 table, whose names are UTF-16 too, can be wrapped.
    if (table.version != 4 || !table.openFn) return VEK_E_UNSUPPORTED;
    openBaseUrl = baseUrl.c_str();
    driverOpen = table.openFn;
    table.openFn = OpenWithBaseUrl;
    return Entry<VekPngSetIOFnsFn>(driver, VEKIF_SET_IOFNS)(instance, &table);
}

// New instance with its document open, or the driver's code.
int32_t OpenDocument(const DriverHost& driver, const std::string& name, const IOFns* io, uint32_t openFlags,
                     PngInstance** instanceOut, const std::u16string* baseUrl = nullptr) {
    // On success the caller owns the instance and releases it with CloseDocument. On failure
    // instanceOut is left untouched and the instance, if there was one, has been freed.
    PngInstance* instance = nullptr;
    int32_t status = Entry<VekPngNewFn>(driver, VEKIF_NEW)(&instance);
    if (status != 0) return status < 0 ? status : VEK_E_GENERAL;
    if (!instance) return VEK_E_GENERAL;
    // The caller's table goes in before UseBaseUrl fetches the instance's table; installed
    // afterwards, it would replace the wrapped open. A null io leaves the instance's table alone.
    if (io) Entry<VekPngSetIOFnsFn>(driver, VEKIF_SET_IOFNS)(instance, io);
    uint32_t baseUrlValue = 0;
    if (baseUrl && (status = UseBaseUrl(driver, instance, *baseUrl, &baseUrlValue)) != 0) {
        Entry<VekPngInstanceFn>(driver, VEKIF_FREE)(instance);
        return status;
    }
    status = FillDocumentTags(Entry<VekPngDocTagsFn>(driver, VEKIF_DOC_TAGS)(instance), name, openFlags,
                              baseUrlValue);
    if (status == 0) status = Entry<VekPngInstanceFn>(driver, VEKIF_DOC_OPEN)(instance);
    // Only 0 is success here; a positive status becomes VEK_E_GENERAL. The document never opened,
    // so the instance is freed without a document close.
    if (status != 0) {
        Entry<VekPngInstanceFn>(driver, VEKIF_FREE)(instance);
        return status < 0 ? status : VEK_E_GENERAL;
    }
    *instanceOut = instance;
    return 0;
}

void CloseDocument(const DriverHost& driver, PngInstance* instance) {
    // The document is closed while its instance still exists; after the free, the pointer must not
    // be used again.
    Entry<VekPngInstanceFn>(driver, VEKIF_DOC_CLOSE)(instance);
    Entry<VekPngInstanceFn>(driver, VEKIF_FREE)(instance);
}

// The page's tag list must belong to a page opened for writing and not yet written to. The first
// failing tag ends the chain.
int32_t FillPageTags(VektTagList tags, const PageFormat& format) {
    if (!tags) return VEK_E_GENERAL;
    int32_t status = SetLongTag(tags, VEKT_IMAGE_WIDTH, VEKT_LONG, format.width);
    if (status == 0) status = SetLongTag(tags, VEKT_IMAGE_LENGTH, VEKT_LONG, format.height);
    if (status == 0) status = SetLongTag(tags, VEKT_BITS_PER_SAMPLE, VEKT_LONG, format.bitsPerSample);
    if (status == 0) status = SetLongTag(tags, VEKT_SAMPLES_PER_PIXEL, VEKT_LONG, format.samplesPerPixel);
    if (status == 0) status = SetLongTag(tags, VEKT_PHOTOMETRIC, VEKT_LONG, format.photometric);
    if (status == 0) status = SetLongTag(tags, VEKT_COMPRESSION, VEKT_LONG, 1);
    if (status == 0) status = SetLongTag(tags, VEKT_ORIENTATION, VEKT_SHORT, 1);
    if (status != 0) return status;
    // Only palette images get a colour map; for other photometric values format.palette is
    // ignored.
    if (format.photometric == 3) {
        // 2^bits entries per plane; entries the palette lacks stay black.
        if (format.bitsPerSample < 1 || format.bitsPerSample > 8) return VEK_E_UNSUPPORTED;
        // The range check above keeps the shift between 2 and 256 entries.
        size_t n = size_t(1) << format.bitsPerSample;
        // Same plane order as ReadPalette expects: with 2 bits n is 4, there are 12 values, and
        // entry 1 has red at 1, green at 5 and blue at 9. Palette entries beyond n are left out.
        std::vector<uint16_t> values(3 * n, 0);
        for (size_t k = 0; k < std::min(n, format.palette.size()); k++)
            for (size_t c = 0; c < 3; c++) values[c * n + k] = format.palette[k][c];
        VektTag tag = nullptr;
        status = FindOrAddTag(tags, VEKT_COLOR_MAP, VEKT_SHORT, &tag);
        if (status != 0) return status;
        VektTagSetValues(tag, 0, VEKT_SHORT, int32_t(values.size()), values.data());
    }
    if (format.hasResolution) {
        VektTag x = nullptr, y = nullptr;
        // Both tags are found or created before either is filled, so a failure on the second
        // leaves no value set on the first.
        status = FindOrAddTag(tags, VEKT_X_RESOLUTION, VEKT_RATIONAL, &x);
        if (status == 0) status = FindOrAddTag(tags, VEKT_Y_RESOLUTION, VEKT_RATIONAL, &y);
        if (status != 0) return status;
        VektTagSetValues(x, 0, VEKT_RATIONAL, 1, format.xResolution);
        VektTagSetValues(y, 0, VEKT_RATIONAL, 1, format.yResolution);
    }
    return 0;
}

// Added after the format's tags and before the first row, where the driver
// looks for them.
int32_t AddWriteChoices(VektTagList tags, const WriteChoices& choices) {
    // Both ranges are checked before any tag is added. A choice of -1 adds no tag, whereas 0 is a
    // real value and does get one.
    if (choices.compressionLevel < -1 || choices.compressionLevel > 12 || choices.rowFilter < -1 ||
        choices.rowFilter > VEKPNG_FILTER_ADAPTIVE)
        return VEK_E_INVALID_PARAM;
    int32_t status = 0;
    if (choices.compressionLevel >= 0)
        status = SetLongTag(tags, VEKPNG_TAG_COMPRESSION_LEVEL, VEKT_LONG, uint32_t(choices.compressionLevel));
    if (status == 0 && choices.rowFilter >= 0)
        status = SetLongTag(tags, VEKPNG_TAG_ROW_FILTER, VEKT_LONG, uint32_t(choices.rowFilter));
    return status;
}

}  // namespace

uint64_t RowBytes(const PageFormat& format) {
    // Rounds up to whole bytes: 10 pixels of 1 bit and 1 sample are 10 bits, and (10 + 7) / 8
    // gives 2. The first factor is widened so that the product is computed in 64 bits.
    return (uint64_t(format.bitsPerSample) * format.width * format.samplesPerPixel + 7) / 8;
}

int32_t FindOrAddTag(VektTagList list, int32_t id, int32_t type, VektTag* tagOut) {
    VektTag tag = VektTagListFind(list, id);
    // An existing tag is reused with the type it already has; type matters only when the tag is
    // created, and a new tag starts with a count of 0.
    if (!tag) {
        tag = VektTagCreate(id, type, 0);
        if (!tag) return VEK_E_GENERAL;
        int32_t status = VektTagListAdd(list, tag);
        if (status < 0) return status;
    }
    if (tagOut) *tagOut = tag;
    return 0;
}

int32_t SetLongTag(VektTagList list, int32_t id, int32_t type, uint32_t value) {
    VektTag tag = nullptr;
    int32_t status = FindOrAddTag(list, id, type, &tag);
    if (status != 0) return status;
    // Values above INT32_MAX pass through the signed interface bit for bit, the reverse of the
    // cast in ReadRequired.
    VektTagSetValue(tag, int32_t(value));
    return 0;
}

int32_t SetTextTag(VektTagList list, int32_t id, const std::string& text) {
    VektTag tag = nullptr;
    int32_t status = FindOrAddTag(list, id, VEKT_ASCII, &tag);
    if (status != 0) return status;
    // The text is handed over as a C string, which would end at an embedded zero and name a
    // different file.
    if (text.find('\0') != std::string::npos) return VEK_E_INVALID_PARAM;
    return VektTagSetText(tag, text.c_str());
}

int32_t OpenPageForReading(const DriverHost& driver, const std::string& name, const IOFns* io,
                           PageSession& session) {
    return OpenPageForReading(driver, name, io, nullptr, session);
}

int32_t OpenPageForReading(const DriverHost& driver, const std::string& name, const IOFns* io,
                           const std::u16string* baseUrl, PageSession& session, uint32_t openFlags) {
    // The session is overwritten without being closed, so an open one must go through CloseSession
    // before it is reused.
    session = PageSession();
    session.driver = &driver;
    int32_t status = OpenDocument(driver, name, io, openFlags, &session.instance, baseUrl);
    if (status != 0) return status;
    PngPage* page = nullptr;
    status = Entry<VekPngPageOpenFn>(driver, VEKIF_PAGE_OPEN)(session.instance, &page, 1, 0);
    // A status of 0 without a page is also a failure, and so is a positive status.
    if (status != 0 || !page) {
        if (status == 0) status = VEK_E_GENERAL;
        // session.page is still null at this point, so this closes the document and frees the
        // instance without a page close.
        CloseSession(session);
        return status;
    }
    session.page = page;
    return 0;
}

void CloseSession(PageSession& session) {
    if (!session.driver) return;
    // The page goes before the document that it belongs to. Null members are skipped, so a
    // half-opened session can be closed too, and the pointers cleared below make a second call do
    // nothing.
    if (session.page) Entry<VekPngPageFn>(*session.driver, VEKIF_PAGE_CLOSE)(session.page);
    if (session.instance) CloseDocument(*session.driver, session.instance);
    session.page = nullptr;
    session.instance = nullptr;
}

int32_t ReadPageFormat(const PageSession& session, PageFormat& format) {
    // Starts from the defaults, so nothing from an earlier page remains. The session must be open,
    // since driver and page are used unchecked.
    format = PageFormat();
    VektTagList tags = Entry<VekPngPageTagsFn>(*session.driver, VEKIF_PAGE_TAGS)(session.page);
    if (!tags) return VEK_E_MISSING_TAG;
    int32_t status = ReadRequired(tags, VEKT_IMAGE_WIDTH, format.width);
    if (status == 0) status = ReadRequired(tags, VEKT_IMAGE_LENGTH, format.height);
    if (status == 0) status = ReadRequired(tags, VEKT_BITS_PER_SAMPLE, format.bitsPerSample);
    if (status == 0) status = ReadRequired(tags, VEKT_PHOTOMETRIC, format.photometric);
    if (status != 0) return status;
    // The sample count may be missing, in which case the default of PageFormat stays; a tag that
    // is present but unreadable is still an error.
    if (VektTagListFind(tags, VEKT_SAMPLES_PER_PIXEL)) {
        status = ReadRequired(tags, VEKT_SAMPLES_PER_PIXEL, format.samplesPerPixel);
        if (status != 0) return status;
    }
    if (VektTag map = VektTagListFind(tags, VEKT_COLOR_MAP)) {
        status = ReadPalette(map, format);
        if (status != 0) return status;
    }
    VektTag x = VektTagListFind(tags, VEKT_X_RESOLUTION);
    VektTag y = VektTagListFind(tags, VEKT_Y_RESOLUTION);
    // Resolution is optional: an absent or unreadable tag on either axis leaves hasResolution
    // false without failing the call. Check that flag before using the two values, as one may have
    // been filled alone.
    if (x && y && ReadRational(x, format.xResolution) == 0 && ReadRational(y, format.yResolution) == 0)
        format.hasResolution = true;
    return 0;
}

int32_t LastError(const PageSession& session) { return InstanceError(*session.driver, session.instance); }

// Gathers short reads until rowBytes bytes have arrived; rowBytes is the total wanted and may span
// several rows. On an error, bytes already delivered stay in the buffer.
int32_t ReadRows(const PageSession& session, uint8_t* rows, uint32_t rowBytes) {
    auto read = Entry<VekPngPageReadFn>(*session.driver, VEKIF_PAGE_READ);
    uint32_t got = 0;
    int idle = 0;
    while (got < rowBytes) {
        int32_t n = read(session.page, rows + got, rowBytes - got);
        if (n < 0) return n == VEK_E_GENERAL ? LastError(session) : n;
        // A count above what was asked for would push got past rowBytes and make the next
        // subtraction wrap.
        if (uint32_t(n) > rowBytes - got) return VEK_E_GENERAL;
        // A read that delivers nothing twice running will never finish the row.
        if (n == 0 && ++idle > 1) return VEK_E_NO_MORE_DATA;
        // Progress resets the count: deliveries of 60, 0 and 40 complete 100 bytes, while 60, 0, 0
        // ends with VEK_E_NO_MORE_DATA.
        if (n > 0) idle = 0;
        got += uint32_t(n);
    }
    return 0;
}

int32_t WritePage(const DriverHost& driver, const std::string& name, const IOFns* io, const PageFormat& format,
                  const uint8_t* rows, size_t rowsSize, size_t chunk, bool* created,
                  const WriteChoices* choices) {
    // Becomes true once the document has been opened and stays true if a later step fails, so the
    // caller can tell whether an output may need removing.
    if (created) *created = false;
    uint64_t rowBytes = RowBytes(format);
    // Lengths go to the driver as int32_t, so a row beyond INT32_MAX bytes cannot be sent. A zero
    // width, depth or sample count is refused as well.
    if (rowBytes == 0 || rowBytes > uint64_t(INT32_MAX)) return VEK_E_UNSUPPORTED;
    // A chunk of 0, or one too large for int32_t, means one row per write.
    if (chunk == 0 || chunk > size_t(INT32_MAX)) chunk = size_t(rowBytes);

    PngInstance* instance = nullptr;
    int32_t status = OpenDocument(driver, name, io, VEKPNG_OPEN_CREATE | VEKPNG_OPEN_NO_EXISTING, &instance);
    if (status != 0) return status;
    if (created) *created = true;
    PngPage* page = nullptr;
    status = Entry<VekPngPageOpenFn>(driver, VEKIF_PAGE_OPEN)(instance, &page, 1, 1);
    if (status == 0 && !page) status = VEK_E_GENERAL;
    // No page was obtained, so only the document is closed.
    if (status != 0) {
        CloseDocument(driver, instance);
        return status;
    }
    VektTagList tags = Entry<VekPngPageTagsFn>(driver, VEKIF_PAGE_TAGS)(page);
    status = FillPageTags(tags, format);
    if (status == 0 && choices) status = AddWriteChoices(tags, *choices);
    auto write = Entry<VekPngPageWriteFn>(driver, VEKIF_PAGE_WRITE);
    // An image without rows still gets its header through one empty write.
    if (status == 0 && rowsSize == 0) status = PageResult(driver, instance, write(page, rows, 0));
    for (size_t done = 0; status == 0 && done < rowsSize;) {
        // 250 bytes with a chunk of 100 go out as 100, 100 and 50; chunks need not end on row
        // boundaries.
        size_t n = std::min(chunk, rowsSize - done);
        // A result of 0 or more counts as the whole chunk taken; a negative one ends the loop with
        // its code in status.
        status = PageResult(driver, instance, write(page, rows + done, int32_t(n)));
        done += n;
    }
    // The page is released by its close whatever happened before.
    int32_t closed = PageResult(driver, instance, Entry<VekPngPageFn>(driver, VEKIF_PAGE_CLOSE)(page));
    // The first error is kept; a failing close is reported only when everything before it
    // succeeded.
    if (status == 0) status = closed;
    CloseDocument(driver, instance);
    return status;
}

}  // namespace vekhost
