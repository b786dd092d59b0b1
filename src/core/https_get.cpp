/*
 * Fetches a URL with one blocking libcurl transfer, collecting the answer in memory up to a byte
 * limit, and encodes values for use in URLs. Failures are reported in the result rather than
 * thrown, and status and body are filled in even then, as far as they arrived.
 */
#include "core/https_get.hpp"

#include <curl/curl.h>

#include <memory>
#include <mutex>

namespace tavrel::core {
namespace {

void ensure_curl_initialised() {
  // Concurrent first callers wait here until the one global initialisation is done.
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct Download {
  std::string body;
  std::size_t max_bytes = 0;
  bool too_large = false;
};

std::size_t write_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto* download = static_cast<Download*>(user);
  const std::size_t bytes = size * count;
  // Tested before appending, so the body never grows beyond max_bytes; exactly max_bytes still
  // fits.
  if (download->body.size() + bytes > download->max_bytes) {
    download->too_large = true;
    return 0;  // aborts the transfer
  }
  download->body.append(data, bytes);
  return bytes;
}

}  // namespace

HttpGetResult https_get(const std::string& url, std::chrono::milliseconds timeout, std::size_t max_bytes) {
  ensure_curl_initialised();
  HttpGetResult result;
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), &curl_easy_cleanup);
  if (!curl) {
    result.error = "could not create a transfer";
    return result;
  }
  Download download;
  download.max_bytes = max_bytes;
  CURL* handle = curl.get();
  curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
  curl_easy_setopt(handle, CURLOPT_HTTPGET, 1L);
  // Redirects are not followed, so a 3xx answer is returned as it is, with ok set.
  curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout.count()));
  // Keeps libcurl from using signals for its timeouts, which would not suit a process with several
  // threads.
  curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(handle, CURLOPT_ACCEPT_ENCODING, "");
  curl_easy_setopt(handle, CURLOPT_USERAGENT, "Tavrel/0.9");
  curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &write_body);
  curl_easy_setopt(handle, CURLOPT_WRITEDATA, &download);

  const CURLcode code = curl_easy_perform(handle);
  curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &result.status);
  result.body = std::move(download.body);
  // Tested first because the aborted transfer also returns a curl error, whose text would hide the
  // real reason.
  if (download.too_large) {
    result.error = "answer larger than the download limit";
  } else if (code != CURLE_OK) {
    result.error = curl_easy_strerror(code);
  } else if (result.status >= 400) {
    result.error = "HTTP status " + std::to_string(result.status);
  } else {
    result.ok = true;
  }
  return result;
}

// Works byte by byte, so a space becomes %20 and a UTF-8 "é" becomes %C3%A9. "/", "?" and "&" are
// encoded too, so pass single values, not a whole URL.
std::string percent_encode(const std::string& value) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  // Unsigned, so that bytes from 0x80 up give a table index of 0 to 15 below and not a negative
  // one.
  for (unsigned char c : value) {
    const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                            c == '-' || c == '.' || c == '_' || c == '~';
    if (unreserved) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 0x0F]);
    }
  }
  return out;
}

}  // namespace tavrel::core
