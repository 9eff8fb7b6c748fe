// services::SingleInstance: one running application per user. The first start listens on a local
// socket in a folder only the user can enter; a later start connects, hands over its arguments, waits
// (for a limited time) for the running instance's answer and is told to exit. Only peers of the same
// user are heard, and each has one deadline for its whole request.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/Error.h"

namespace services {

class SingleInstance {
public:
    enum class Role { Primary, HandedOver };

    // What the running instance says about arguments handed to it.
    struct Answer {
        bool accepted = false;
        std::string message;
    };
    // Gives the answer to the start that handed the arguments over; call it once, from any thread
    // (a reply that is dropped unanswered tells the other start that its arguments were not taken).
    using Reply = std::function<void(Answer)>;
    using ArgumentsHandler = std::function<void(std::vector<std::string> arguments, Reply reply)>;

    inline static constexpr const char* kErrorDomain = "SingleInstance";
    // The running instance did not answer within kAnswerSeconds, or answered nothing readable.
    inline static constexpr int kErrorNoAnswer = 1001;
    // The arguments are longer than the running instance takes (kMaximumMessageBytes): refused
    // before anything is sent.
    inline static constexpr int kErrorTooLong = 1002;

    // Seconds a connecting peer has to send its whole message.
    inline static constexpr double kRequestSeconds = 4;
    // Seconds the running instance's main queue has to take arguments handed over; a main thread held
    // longer (a start that hangs, a long stall) has the listener refuse them instead, so the second start
    // hears so at once rather than at its own deadline, and the arguments are never acted on later.
    inline static constexpr double kTakeSeconds = 3;
    // Seconds a second start waits for the running instance's answer (a process that is stopped, or
    // whose listener cannot answer at all).
    inline static constexpr double kAnswerSeconds = 10;
    static constexpr std::size_t kMaximumMessageBytes = 64 * 1024;

    // <private temporary folder>/instance.socket; empty when there is no private folder.
    static std::string defaultSocketPath();

    explicit SingleInstance(std::string socketPath = defaultSocketPath());
    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    // Hands `arguments` to a running instance (HandedOver, with its answer in answer()), or becomes
    // the running instance (Primary): arguments handed over later reach `handler` on the main queue.
    // An error with kErrorNoAnswer means an instance runs but did not answer; kErrorTooLong that one
    // runs and the arguments are too long to hand to it.
    base::Result<Role> start(const std::vector<std::string>& arguments, ArgumentsHandler handler);
    const std::string& socketPath() const { return socketPath_; }
    // The running instance's answer after start() handed the arguments over.
    const Answer& answer() const { return answer_; }

private:
    void listen();
    void serve(int peer);
    std::string socketPath_;
    ArgumentsHandler handler_;
    Answer answer_;
    int listenFd_ = -1;
    int wakeFds_[2] = {-1, -1};
    std::thread listener_;
};

}  // namespace services
