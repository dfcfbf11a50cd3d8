#pragma once
// An output stream for in-process shell tests that hands everything written
// to it to two stream buffers: the shell's ERROR lines kept on their own,
// and, in the order written, beside the shell's output, as a terminal shows
// both streams.

#include <ostream>
#include <streambuf>

namespace shell_test {

class tee_stream : public std::ostream {
public:
    tee_stream(std::streambuf& first, std::streambuf& second) : std::ostream(&buffer_), buffer_(first, second) {}

private:
    class buffer : public std::streambuf {
    public:
        buffer(std::streambuf& first, std::streambuf& second) : first_(first), second_(second) {}

    protected:
        int_type overflow(int_type c) override
        {
            if (traits_type::eq_int_type(c, traits_type::eof()))
                return traits_type::not_eof(c);
            first_.sputc(traits_type::to_char_type(c));
            second_.sputc(traits_type::to_char_type(c));
            return c;
        }
        std::streamsize xsputn(const char* s, std::streamsize n) override
        {
            first_.sputn(s, n);
            second_.sputn(s, n);
            return n;
        }

    private:
        std::streambuf& first_;
        std::streambuf& second_;
    };
    buffer buffer_;
};

} // namespace shell_test
