#pragma once
// The smallest files of the two gzip kinds a route asks about: a list's photos without a photo and
// an all-lists file of no list. Each holds what its question imports, so the route asks; bytes that
// hold neither are refused before any question.
#include "platform/coding/coding.h"
#include "platform/coding/encoder.h"
#include "platform/coding/gzip.h"

namespace testing_support {

inline plat::coding::Bytes emptyPhotosArchive() {
    plat::coding::Encoder coder;
    coder.encodeValue("listImages", plat::coding::ArchiveValue::dictionary({}));
    return *plat::coding::gzipCompress(coder.encodedData());
}

inline plat::coding::Bytes emptyListsArchive() {
    plat::coding::Encoder coder;
    coder.encodeInt("listsCount", 0);
    return *plat::coding::gzipCompress(coder.encodedData());
}

}  // namespace testing_support
