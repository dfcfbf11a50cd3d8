#pragma once
// Standard input and output streams over a connected socket. Each stream owns
// its socket buffer; none of them opens, shuts down or closes the socket.
// tellg() on an input stream reports the characters consumed, however they
// were read.

#include "platform/streamtools/sockbuf.h"

#include <istream>
#include <memory>
#include <ostream>

namespace streamtools {

template <class C>
class basic_isockstream : public std::basic_istream<C> {
public:
    // Bound to descriptor 0 until setsocket gives it a socket.
    basic_isockstream() : basic_isockstream(0) {}
    explicit basic_isockstream(int socket)
        : std::basic_istream<C>(nullptr), buffer_(std::make_unique<basic_isockbuf<C>>(socket)) {
        this->rdbuf(buffer_.get());
    }
    basic_isockstream(const basic_isockstream&) = delete;
    basic_isockstream& operator=(const basic_isockstream&) = delete;

    // A fresh buffer over `socket`; clears the state, drops unread characters.
    void setsocket(int socket) {
        auto fresh = std::make_unique<basic_isockbuf<C>>(socket);
        this->rdbuf(fresh.get());
        buffer_ = std::move(fresh);
    }

    // errno of the last failed receive; 0 when none failed.
    int error() const { return buffer_->error(); }

private:
    std::unique_ptr<basic_isockbuf<C>> buffer_;
};

template <class C>
class basic_osockstream : public std::basic_ostream<C> {
public:
    // Bound to descriptor 0 until setsocket gives it a socket.
    basic_osockstream() : basic_osockstream(0) {}
    explicit basic_osockstream(int socket)
        : std::basic_ostream<C>(nullptr), buffer_(std::make_unique<basic_osockbuf<C>>(socket)) {
        this->rdbuf(buffer_.get());
    }
    basic_osockstream(const basic_osockstream&) = delete;
    basic_osockstream& operator=(const basic_osockstream&) = delete;
    // Sends what is still collected.
    ~basic_osockstream() override { buffer_->pubsync(); }

    // A fresh buffer over `socket`; clears the state, discards unsent characters.
    void setsocket(int socket) {
        auto fresh = std::make_unique<basic_osockbuf<C>>(socket);
        this->rdbuf(fresh.get());
        buffer_ = std::move(fresh);
    }

    // errno of the last failed write; 0 when none failed.
    int error() const { return buffer_->error(); }

private:
    std::unique_ptr<basic_osockbuf<C>> buffer_;
};

// Concrete classes rather than aliases, so that other code can declare them ahead.
class isockstream : public basic_isockstream<char> {
public:
    using basic_isockstream<char>::basic_isockstream;
};

class osockstream : public basic_osockstream<char> {
public:
    using basic_osockstream<char>::basic_osockstream;
};

class wisockstream : public basic_isockstream<wchar_t> {
public:
    using basic_isockstream<wchar_t>::basic_isockstream;
};

class wosockstream : public basic_osockstream<wchar_t> {
public:
    using basic_osockstream<wchar_t>::basic_osockstream;
};

} // namespace streamtools
