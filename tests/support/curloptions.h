#pragma once
// What the HTTP client hands to libcurl: the whole-number options of every
// request made while a log lives, so a test sees the bounds a fetch really
// runs with without waiting them out.
#include <QList>
#include <curl/curl.h>

class CurlOptionLog {
public:
    CurlOptionLog();
    ~CurlOptionLog();
    CurlOptionLog(const CurlOptionLog &) = delete;
    CurlOptionLog &operator=(const CurlOptionLog &) = delete;

    // The values set for the option, in order, one per request that set it.
    QList<long> Values(CURLoption option) const;
};
