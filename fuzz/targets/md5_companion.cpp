// The ".md5" companion a download server publishes beside a file: whatever
// text it holds, the parser yields nothing or 32 lower-case hex digits.
#include "fuzz/FuzzTarget.h"

#include "Services/Downloads/RemoteChecksumVerifier.h"

#include <cstdlib>

using namespace veltor;

VELTOR_FUZZ_TARGET(md5_companion)
{
    const QString text = QString::fromUtf8(QByteArrayView(reinterpret_cast<const char*>(data), qsizetype(size)));
    if (const auto digest = RemoteChecksumVerifier::parseMD5(text)) {
        if (digest->size() != 32)
            std::abort();
        for (const QChar c : *digest) {
            if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f')))
                std::abort();
        }
        if (RemoteChecksumVerifier::compare(digest, digest).kind != RemoteChecksumVerifier::Outcome::Kind::match)
            std::abort();
    }
    return 0;
}
