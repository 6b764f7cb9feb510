#include "editor/CancellableWebRequest.h"

#include <curl/curl.h>

// CURLOPT_QUICK_EXIT came with libcurl 7.87.0; without it, ending a request
// whose name lookup hangs would wait for the lookup.
static_assert (LIBCURL_VERSION_NUM >= 0x075700, "the update check needs libcurl 7.87.0 or later");

namespace cmn
{
namespace
{
/** Longest single wait; libcurl's own timers and cancel() end it sooner. */
constexpr int pollSliceMs = 1000;

/** A reply slower than this for the whole timeout ends, as JUCE's streams end it. */
constexpr long lowSpeedBytesPerSecond = 100;

CURLM* asMulti (void* handle) { return static_cast<CURLM*> (handle); }
} // namespace

struct CancellableWebRequest::Transfer
{
    CURL* easy = nullptr;
    const Options& options;
    Reply reply;

    static size_t write (char* data, size_t size, size_t count, void* user)
    {
        auto& transfer = *static_cast<Transfer*> (user);
        const auto bytes = size * count;

        if (transfer.options.wantedStatus != 0)
        {
            long status = 0;
            curl_easy_getinfo (transfer.easy, CURLINFO_RESPONSE_CODE, &status);
            if (status != transfer.options.wantedStatus)
                return 0;
        }

        // Returning less than was offered ends the transfer.
        if (transfer.reply.body.getSize() + bytes > transfer.options.maxBodyBytes)
            return 0;

        transfer.reply.body.append (data, bytes);
        return bytes;
    }

    bool setOptions (const juce::String& address)
    {
        const auto timeoutSeconds = (long) (options.connectionTimeoutMs + 999) / 1000;
        const auto userAgent = "curl/" + juce::String (curl_version_info (CURLVERSION_NOW)->version);

        return curl_easy_setopt (easy, CURLOPT_URL, address.toRawUTF8()) == CURLE_OK
            && curl_easy_setopt (easy, CURLOPT_PROTOCOLS_STR, "https") == CURLE_OK
            && curl_easy_setopt (easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https") == CURLE_OK
            && curl_easy_setopt (easy, CURLOPT_FOLLOWLOCATION, options.maxRedirects > 0 ? 1L : 0L) == CURLE_OK
            && curl_easy_setopt (easy, CURLOPT_MAXREDIRS, (long) options.maxRedirects) == CURLE_OK
            && curl_easy_setopt (easy, CURLOPT_CONNECTTIMEOUT_MS, (long) options.connectionTimeoutMs) == CURLE_OK
            && curl_easy_setopt (easy, CURLOPT_LOW_SPEED_LIMIT, lowSpeedBytesPerSecond) == CURLE_OK
            && curl_easy_setopt (easy, CURLOPT_LOW_SPEED_TIME, timeoutSeconds) == CURLE_OK
            && curl_easy_setopt (easy, CURLOPT_USERAGENT, userAgent.toRawUTF8()) == CURLE_OK
            && curl_easy_setopt (easy, CURLOPT_NOSIGNAL, 1L) == CURLE_OK
            // Closed when the request ends, as each of JUCE's streams closes its own.
            && curl_easy_setopt (easy, CURLOPT_FORBID_REUSE, 1L) == CURLE_OK
            // A lookup that hangs is left to its thread, which frees what it holds when it ends.
            && curl_easy_setopt (easy, CURLOPT_QUICK_EXIT, 1L) == CURLE_OK
            && curl_easy_setopt (easy, CURLOPT_WRITEFUNCTION, &Transfer::write) == CURLE_OK
            && curl_easy_setopt (easy, CURLOPT_WRITEDATA, this) == CURLE_OK;
    }
};

CancellableWebRequest::CancellableWebRequest()
{
    // Once for the process, and never undone: JUCE may use libcurl as well.
    [[maybe_unused]] static const auto initialised = curl_global_init (CURL_GLOBAL_DEFAULT);
    multi = curl_multi_init();
}

CancellableWebRequest::~CancellableWebRequest()
{
    if (multi != nullptr)
        curl_multi_cleanup (asMulti (multi));
}

void CancellableWebRequest::cancel()
{
    cancelled = true;

    if (multi != nullptr)
        curl_multi_wakeup (asMulti (multi));
}

CancellableWebRequest::Reply CancellableWebRequest::get (const juce::String& address, const Options& options)
{
    if (multi == nullptr || cancelled)
        return {};

    Transfer transfer { curl_easy_init(), options, {} };
    if (transfer.easy == nullptr)
        return {};

    CURLcode result = CURLE_FAILED_INIT;

    if (transfer.setOptions (address) && curl_multi_add_handle (asMulti (multi), transfer.easy) == CURLM_OK)
    {
        while (! cancelled)
        {
            int running = 0;
            if (curl_multi_perform (asMulti (multi), &running) != CURLM_OK)
                break;

            if (running == 0)
            {
                int queued = 0;
                while (auto* message = curl_multi_info_read (asMulti (multi), &queued))
                    if (message->msg == CURLMSG_DONE && message->easy_handle == transfer.easy)
                        result = message->data.result;
                break;
            }

            if (curl_multi_poll (asMulti (multi), nullptr, 0, pollSliceMs, nullptr) != CURLM_OK)
                break;
        }

        long status = 0;
        if (! cancelled && curl_easy_getinfo (transfer.easy, CURLINFO_RESPONSE_CODE, &status) == CURLE_OK)
            transfer.reply.statusCode = (int) status;

        curl_multi_remove_handle (asMulti (multi), transfer.easy);
    }

    curl_easy_cleanup (transfer.easy);

    if (cancelled)
        return {};

    transfer.reply.complete = result == CURLE_OK;
    return std::move (transfer.reply);
}

} // namespace cmn
