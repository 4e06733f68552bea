#pragma once
// What every libmosquitto client of kessor-cli needs (watch's publisher and
// the service's broker client): the library set up for as long as a client
// lives, and a failed TLS handshake told in a few words.

#include <string>

// libmosquitto's process-wide set-up, held for as long as a client lives.
class MosquittoLibrary {
 public:
  MosquittoLibrary();
  ~MosquittoLibrary();
  MosquittoLibrary(const MosquittoLibrary&) = delete;
  MosquittoLibrary& operator=(const MosquittoLibrary&) = delete;
};

// The reason a TLS handshake failed, from one line of libmosquitto's log:
// in libmosquitto's words ("Error: host name verification failed.") or
// OpenSSL's ("OpenSSL Error[0]: error:0A000086:SSL routines::certificate
// verify failed", the reason after the last colon). Empty for every other
// line: none other is needed, and none may carry the login.
std::string TlsHandshakeProblem(int level, const char* text);
