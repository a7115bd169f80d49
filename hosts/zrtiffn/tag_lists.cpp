// Tag lists: an ordered set of tags with distinct ids that owns them.
//
// A tag belongs to at most one list, and a list holds each id once: a second
// owner would free the tag twice, and a second tag of the same id would make
// Find's answer depend on the order of adds. Both adds are refused, and the
// caller, still the tag's owner, frees it.
#include <cstdlib>

#include "tag_store.h"

namespace vek {
namespace {

// Lists hold a document's or a page's tags: tens, not millions.
constexpr int32_t MAX_TAGS_PER_LIST = 1 << 16;

bool GrowList(VektTagListRec& list) {
    if (list.count < list.capacity) return true;
    if (list.capacity >= MAX_TAGS_PER_LIST) return false;
    int32_t want = list.capacity < 16 ? 16 : list.capacity * 2;
    void* grown = std::realloc(list.tags, size_t(want) * sizeof(VektTag));
    if (!grown) return false;
    list.tags = static_cast<VektTag*>(grown);
    list.capacity = want;
    return true;
}

}  // namespace
}  // namespace vek

extern "C" {

int32_t VEK_CALL VektTagListCreate(VektTagList* listOut) {
    if (!listOut) return VEKT_E_INVALID;
    *listOut = static_cast<VektTagList>(std::calloc(1, sizeof(VektTagListRec)));
    return *listOut ? VEKT_OK : VEKT_E_NO_MEMORY;
}

int32_t VEK_CALL VektTagListDestroy(VektTagList list) {
    if (!list) return VEKT_E_INVALID;
    for (int32_t i = 0; i < list->count; ++i) {
        list->tags[i]->owner = nullptr;
        VektTagDestroy(list->tags[i]);
    }
    std::free(list->tags);
    std::free(list);
    return VEKT_OK;
}

int32_t VEK_CALL VektTagListAdd(VektTagList list, VektTag tag) {
    if (!list || !tag || tag->owner || VektTagListFind(list, tag->id)) return VEKT_E_INVALID;
    if (!vek::GrowList(*list)) return VEKT_E_NO_MEMORY;
    list->tags[list->count++] = tag;
    tag->owner = list;
    return VEKT_OK;
}

VektTag VEK_CALL VektTagListFind(VektTagList list, int32_t tagId) {
    if (!list || tagId < 0 || tagId > 0xFFFF) return nullptr;
    for (int32_t i = 0; i < list->count; ++i)
        if (list->tags[i]->id == tagId) return list->tags[i];
    return nullptr;
}

int32_t VEK_CALL VektTagListCount(VektTagList list) { return list ? list->count : VEKT_E_INVALID; }

VektTag VEK_CALL VektTagListGetAt(VektTagList list, int32_t index) {
    if (!list || index < 0 || index >= list->count) return nullptr;
    return list->tags[index];
}

int32_t VEK_CALL VektTagListApplyTemplate(VektTagList list, const VektTagTemplate* tagTemplate) {
    if (!list || !tagTemplate || tagTemplate->count < 0 || tagTemplate->count > VEKT_TEMPLATE_MAX_PAIRS)
        return VEKT_E_INVALID;
    // Check every id first, so that a bad pair leaves the list as it was.
    for (int32_t i = 0; i < tagTemplate->count; ++i)
        if (tagTemplate->pairs[i].tagId < 0 || tagTemplate->pairs[i].tagId > 0xFFFF) return VEKT_E_INVALID;
    for (int32_t i = 0; i < tagTemplate->count; ++i) {
        const VektTemplatePair& pair = tagTemplate->pairs[i];
        VektTag tag = VektTagListFind(list, pair.tagId);
        if (!tag) {
            tag = VektTagCreate(pair.tagId, VEKT_LONG, 0);
            if (!tag) return VEKT_E_NO_MEMORY;
            int32_t status = VektTagListAdd(list, tag);
            if (status != VEKT_OK) {
                VektTagDestroy(tag);
                return status;
            }
        }
        int32_t status = VektTagSetValue(tag, pair.value);
        if (status != VEKT_OK) return status;
    }
    return VEKT_OK;
}

}  // extern "C"
