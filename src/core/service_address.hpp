#pragma once
// Where the service listens, in one place: the service binds it, the browser
// is opened on it, the origin check accepts it and the aligner posts back to it.

namespace tavrel::core {

inline constexpr const char* kServiceHost = "127.0.0.1";
inline constexpr int kServicePort = 8080;
inline constexpr const char* kServiceOrigin = "http://127.0.0.1:8080";
// The same service as a browser may name it.
inline constexpr const char* kServiceLocalhostOrigin = "http://localhost:8080";
inline constexpr const char* kSaveAlignmentUrl = "http://127.0.0.1:8080/api/save-alignment";

}  // namespace tavrel::core
