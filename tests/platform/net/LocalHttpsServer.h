// An HTTPS server on 127.0.0.1 for tests: a self-signed certificate for that address made when the
// server starts (written to a PEM file the client can trust), one thread per connection, and a
// handler that answers each request or holds it until the server stops.
#pragma once

#include <arpa/inet.h>
#include <csignal>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/net/LoopbackSocket.h"

namespace testsupport {

struct HttpsRequest {
    std::string method, target;
    // A name sent twice keeps the last value, because parseHead assigns over the earlier one.
    std::map<std::string, std::string> headers;  // names in lower case
    std::string body;
};

// Handlers fill this by position, as in {200, "", "text/plain", true}, so the order of the fields
// matters.
struct HttpsReply {
    int status = 200;
    std::string body;
    std::string contentType = "application/json";
    bool hold = false;  // answer nothing until the server stops (a client's timeout)
};

// One thread accepts connections and starts a worker for each; the lists they share are guarded by
// one mutex. Stopping wakes every blocked thread first and joins them afterwards, so neither an
// idle client nor a held reply can keep it waiting.
class LocalHttpsServer {
public:
    using Handler = std::function<HttpsReply(const HttpsRequest&)>;

    // The handler is called on worker threads, possibly several at once, so any state it shares
    // needs its own guard.
    explicit LocalHttpsServer(Handler handler, const std::filesystem::path& folder) : handler_(std::move(handler)) {
        // A client that gives up mid-handshake closes its end; TLS writes there must not end the test.
        ::signal(SIGPIPE, SIG_IGN);
        makeCertificate(folder);
        fd_ = boundLoopbackSocket(port_);
        ::listen(fd_, 16);
        // Started last, because the accept loop and its workers use the socket and the TLS context
        // set up above.
        acceptor_ = std::thread([this] { acceptLoop(); });
    }
    ~LocalHttpsServer() { stop(); }

    void stop() {
        // Only the first call does the work, so the destructor may follow an explicit stop().
        if (stopped_.exchange(true)) return;
        {
            // Setting the flag under the mutex means that a worker about to wait can't miss the
            // wake-up. Shutting down the peers ends reads and handshakes that are blocked on a
            // client.
            std::lock_guard lock(mutex_);
            released_ = true;
            for (int peer : peers_) ::shutdown(peer, SHUT_RDWR);
        }
        held_.notify_all();
        ::shutdown(fd_, SHUT_RDWR);
        ::close(fd_);
        // With the acceptor gone no worker can be added, so the list taken next is complete.
        if (acceptor_.joinable()) acceptor_.join();
        std::vector<std::thread> workers;
        {
            // The threads are moved out under the lock but joined outside it: each worker takes
            // the same mutex before it ends, and joining with it held would deadlock.
            std::lock_guard lock(mutex_);
            workers.swap(workers_);
        }
        for (auto& worker : workers) worker.join();
        // Workers create their TLS sessions from this context, so it goes only after the last of
        // them has ended.
        SSL_CTX_free(context_);
    }

    int port() const { return port_; }
    // Uses the numeric address because that is what the certificate is issued for.
    std::string url(const std::string& path = "/") const {
        return "https://127.0.0.1:" + std::to_string(port_) + path;
    }
    const std::filesystem::path& certificateFile() const { return certificateFile_; }
    std::vector<HttpsRequest> requests() {
        std::lock_guard lock(mutex_);
        return requests_;
    }
    // Counts requests that were read in full, including those whose reply is still held, so a test
    // can wait on it to know that a request is in progress.
    std::size_t requestCount() {
        std::lock_guard lock(mutex_);
        return requests_.size();
    }

private:
    void makeCertificate(const std::filesystem::path& folder) {
        EVP_PKEY* key = EVP_EC_gen("P-256");
        X509* certificate = X509_new();
        // The field counts from zero, so 2 means version 3, the one that allows extensions.
        X509_set_version(certificate, 2);
        ASN1_INTEGER_set(X509_get_serialNumber(certificate), static_cast<long>(::getpid()) + port_ + 1);
        // Valid from a minute ago, which absorbs small clock differences, until an hour from now.
        X509_gmtime_adj(X509_getm_notBefore(certificate), -60);
        X509_gmtime_adj(X509_getm_notAfter(certificate), 3600);
        X509_set_pubkey(certificate, key);
        X509_NAME* name = X509_get_subject_name(certificate);
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"),
                                   -1, -1, 0);
        // Issuer and subject are the same name, which together with signing by its own key makes
        // it self-signed.
        X509_set_issuer_name(certificate, name);
        X509V3_CTX extensions;
        X509V3_set_ctx_nodb(&extensions);
        X509V3_set_ctx(&extensions, certificate, certificate, nullptr, nullptr, 0);
        // A client that connects to an IP address checks it against the alternative name's IP
        // entry. CA:TRUE lets the certificate serve as its own trusted root.
        for (auto [nid, value] : {std::pair{NID_subject_alt_name, "IP:127.0.0.1"},
                                  std::pair{NID_basic_constraints, "critical,CA:TRUE"}}) {
            X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &extensions, nid, value);
            X509_add_ext(certificate, extension, -1);
            X509_EXTENSION_free(extension);
        }
        // The signature covers all the fields and extensions, so nothing may be changed after
        // this.
        X509_sign(certificate, key, EVP_sha256());

        // Numbers the files across the process, so servers sharing a folder don't overwrite each
        // other's certificate.
        static std::atomic<int> counter{0};
        certificateFile_ = folder / ("server-" + std::to_string(counter++) + ".pem");
        if (FILE* file = std::fopen(certificateFile_.c_str(), "w")) {
            PEM_write_X509(file, certificate);
            std::fclose(file);
        }
        context_ = SSL_CTX_new(TLS_server_method());
        // The context takes its own references to the certificate and key, which is why both can
        // be freed below.
        SSL_CTX_use_certificate(context_, certificate);
        SSL_CTX_use_PrivateKey(context_, key);
        X509_free(certificate);
        EVP_PKEY_free(key);
    }

    void acceptLoop() {
        for (;;) {
            int peer = ::accept(fd_, nullptr, nullptr);
            // The shutdown of the listening socket in stop() makes accept fail, which ends this
            // thread.
            if (peer < 0) return;
            // The check and the registration share one lock: either stop() finds this peer in the
            // list and shuts it down, or the check sees stopped_ and closes it here.
            std::lock_guard lock(mutex_);
            if (stopped_) {
                ::close(peer);
                return;
            }
            peers_.push_back(peer);
            workers_.emplace_back([this, peer] { serve(peer); });
        }
    }

    // Handles one request per connection. A failed handshake or an incomplete request skips
    // straight to the cleanup, with nothing recorded.
    void serve(int peer) {
        SSL* ssl = SSL_new(context_);
        SSL_set_fd(ssl, peer);
        if (SSL_accept(ssl) == 1) {
            HttpsRequest request;
            if (readRequest(ssl, request)) {
                {
                    // Recorded before the handler runs, so that a held request is already visible
                    // to the test.
                    std::lock_guard lock(mutex_);
                    requests_.push_back(request);
                }
                HttpsReply reply = handler_(request);
                if (reply.hold) {
                    std::unique_lock lock(mutex_);
                    // The condition is tested before waiting, so a release that came earlier isn't
                    // missed. Once released, the connection closes with no reply.
                    held_.wait(lock, [this] { return released_; });
                } else {
                    std::string text = "HTTP/1.1 " + std::to_string(reply.status) +
                                       " Reply\r\nContent-Type: " + reply.contentType +
                                       "\r\nContent-Length: " + std::to_string(reply.body.size()) +
                                       "\r\nConnection: close\r\n\r\n" + reply.body;
                    SSL_write(ssl, text.data(), static_cast<int>(text.size()));
                    SSL_shutdown(ssl);
                }
            }
        }
        SSL_free(ssl);
        // Removal and close happen under one lock, so stop() can't shut down a descriptor number
        // that was closed and given to something else.
        std::lock_guard lock(mutex_);
        std::erase(peers_, peer);
        ::close(peer);
    }

    // Collects bytes until the head and the whole body are in, however the client split them. It
    // returns false if the connection ends or fails first.
    static bool readRequest(SSL* ssl, HttpsRequest& request) {
        std::string data;
        char buffer[4096];
        std::size_t headerEnd = std::string::npos, wanted = 0;
        for (;;) {
            if (headerEnd != std::string::npos && data.size() >= wanted) break;
            int count = SSL_read(ssl, buffer, sizeof buffer);
            if (count <= 0) return false;
            data.append(buffer, static_cast<std::size_t>(count));
            if (headerEnd == std::string::npos && (headerEnd = data.find("\r\n\r\n")) != std::string::npos) {
                parseHead(data.substr(0, headerEnd), request);
                auto length = request.headers.find("content-length");
                // The total to wait for: a 100-byte head, 4 bytes of blank line and a
                // Content-Length of 5 make 109. Without that header the body is taken as empty.
                wanted = headerEnd + 4 + (length == request.headers.end() ? 0 : std::stoul(length->second));
            }
        }
        request.body = data.substr(headerEnd + 4, wanted - headerEnd - 4);
        return true;
    }

    static void parseHead(const std::string& head, HttpsRequest& request) {
        std::size_t lineEnd = head.find("\r\n");
        std::string first = head.substr(0, lineEnd);
        std::size_t space = first.find(' '), second = first.find(' ', space + 1);
        request.method = first.substr(0, space);
        // For "POST /fail HTTP/1.1" the spaces are at 4 and 10, so the target is the 5 characters
        // from position 5.
        request.target = first.substr(space + 1, second - space - 1);
        std::size_t at = lineEnd == std::string::npos ? head.size() : lineEnd + 2;
        while (at < head.size()) {
            std::size_t end = head.find("\r\n", at);
            // The last header has no line break of its own, since readRequest cuts the head just
            // before the blank line.
            if (end == std::string::npos) end = head.size();
            std::string line = head.substr(at, end - at);
            auto colon = line.find(':');
            if (colon != std::string::npos) {
                std::string name = line.substr(0, colon);
                // The cast matters because tolower is undefined for negative values, which a plain
                // char can hold.
                for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
                // Spaces after the colon are dropped; a value with nothing else in it is stored as
                // empty.
                std::size_t valueStart = line.find_first_not_of(' ', colon + 1);
                request.headers[name] = valueStart == std::string::npos ? "" : line.substr(valueStart);
            }
            at = end + 2;
        }
    }

    Handler handler_;
    SSL_CTX* context_ = nullptr;
    std::filesystem::path certificateFile_;
    int fd_ = -1;
    int port_ = 0;
    // Atomic because stop() sets it before taking the mutex.
    std::atomic<bool> stopped_{false};
    std::thread acceptor_;
    std::mutex mutex_;  // guards requests_, peers_, workers_, released_
    // Signalled when released_ turns true; workers with a held reply wait on it.
    std::condition_variable held_;
    bool released_ = false;
    // Sockets still being served; stop() shuts them down, but each worker closes its own.
    std::vector<int> peers_;
    std::vector<std::thread> workers_;
    std::vector<HttpsRequest> requests_;
};

}  // namespace testsupport
