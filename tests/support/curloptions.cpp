#include "curloptions.h"

#include <QMap>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <mutex>

namespace {
std::mutex mutex;
bool logging = false;
QMap<int, QList<long>> values;
}  // namespace

// Defined in the test executable, this one takes the calls the client makes
// (the linker binds them here before libcurl's) and passes each on to
// libcurl's own, reading the value as libcurl reads it: by the option's type.
extern "C" CURLcode(curl_easy_setopt)(CURL *curl, CURLoption option, ...)
{
    using TSetOption = CURLcode (*)(CURL *, CURLoption, ...);
    static const auto real = reinterpret_cast<TSetOption>(::dlsym(RTLD_NEXT, "curl_easy_setopt"));
    if (!real) {
        std::fprintf(stderr, "libcurl's curl_easy_setopt not found\n");
        std::abort();
    }
    va_list args;
    va_start(args, option);
    CURLcode result;
    if (option < CURLOPTTYPE_OBJECTPOINT) {
        const long value = va_arg(args, long);
        {
            const std::lock_guard lock(mutex);
            if (logging)
                values[option] << value;
        }
        result = real(curl, option, value);
    } else if (option >= CURLOPTTYPE_OFF_T && option < CURLOPTTYPE_BLOB) {
        result = real(curl, option, va_arg(args, curl_off_t));
    } else {
        result = real(curl, option, va_arg(args, void *));
    }
    va_end(args);
    return result;
}

CurlOptionLog::CurlOptionLog()
{
    const std::lock_guard lock(mutex);
    values.clear();
    logging = true;
}

CurlOptionLog::~CurlOptionLog()
{
    const std::lock_guard lock(mutex);
    logging = false;
    values.clear();
}

QList<long> CurlOptionLog::Values(CURLoption option) const
{
    const std::lock_guard lock(mutex);
    return values.value(option);
}
