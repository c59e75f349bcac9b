// Exit: thrown by any handler to end the program with a status code.
#pragma once

#include <exception>

class Exit : public std::exception {
public:
    explicit Exit(int code) : code_(code) {}
    int code() const { return code_; }
    const char* what() const noexcept override { return "Exit"; }

private:
    int code_;
};
