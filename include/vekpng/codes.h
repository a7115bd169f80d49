/* vekpng: result codes. 0 is success; every failure is negative. Most codes
 * are the host's own numbering and pass through the host unchanged. */
#ifndef VEKPNG_CODES_H
#define VEKPNG_CODES_H

enum {
    VEK_OK = 0,
    VEK_E_GENERAL = -1,             /* tag not created, codec failure, URL read/seek */
    VEK_E_PAGE_RANGE = -4401,       /* page number beyond the document's page count */
    VEK_E_SHORT_READ = -4415,       /* a read gave fewer bytes than asked */
    VEK_E_UNSUPPORTED = -4453,      /* not a PNG, or content/request not supported */
    VEK_E_NO_MEMORY = -4500,
    VEK_E_INVALID_PARAM = -4501,
    VEK_E_MISSING_TAG = -4502,      /* a required document tag is missing */
    VEK_E_WRITE_FAILED = -4505,
    VEK_E_CLOSE_FAILED = -4507,
    VEK_E_CREATE_FAILED = -4508,
    VEK_E_DISK_FULL = -4509,
    VEK_E_INVALID_HANDLE = -4510,
    VEK_E_PNG_WRITE = -4512,        /* a write of the PNG stream failed */
    VEK_E_ACCESS_DENIED = -4513,
    VEK_E_NOT_FOUND = -4514,
    VEK_E_OPEN_FAILED = -4515,
    VEK_E_SEEK_FAILED = -4517,
    VEK_E_MISSING_FUNCTION = -4518,
    VEK_E_NO_MORE_DATA = -4522,
    VEK_E_OUT_OF_RESOURCES = -4523,
    VEK_E_DELETE_FAILED = -4524,
    VEK_E_LOCK_VIOLATION = -4542,
    VEK_E_SHARING_BUFFER = -4543,
    VEK_E_READ_FAILED = -4546,
    VEK_E_HOST_TOO_OLD = -4594,
    VEK_E_PAGE_NUMBER = -4607,      /* page number greater than 1 */
    VEK_E_BIT_DEPTH = -15001,       /* "Unsupported PNG bit depth." */
    VEK_E_CHECKSUM = -15002         /* "PNG checksum mismatch." (only when verifying, VEKPNG_OPEN_VERIFY) */
};

#endif
