#pragma once

#include <cstdio>
#include <string>
#include <unistd.h>

// Collects what this process writes to one of its standard streams while it lives. It swaps the
// file descriptor itself, so C stdio, iostreams and raw write() calls are all caught. Keep test
// assertions outside its lifetime: Qt Test reports failures on the standard output stream.
class StreamCapture {
public:
    explicit StreamCapture(std::FILE* stream) : m_stream(stream), m_fd(::fileno(stream))
    {
        std::fflush(m_stream);
        m_file = std::tmpfile();
        if (m_file) {
            m_saved = ::dup(m_fd);
            ::dup2(::fileno(m_file), m_fd);
        }
    }
    ~StreamCapture()
    {
        restore();
        if (m_file) {
            std::fclose(m_file);
        }
    }
    StreamCapture(const StreamCapture&) = delete;
    StreamCapture& operator=(const StreamCapture&) = delete;

    // Ends the capture (the stream writes to its old place again) and returns what was caught.
    std::string text()
    {
        restore();
        std::string out;
        if (!m_file) {
            return out;
        }
        std::rewind(m_file);
        for (int c; (c = std::fgetc(m_file)) != EOF;) {
            out += char(c);
        }
        return out;
    }

private:
    void restore()
    {
        if (m_saved >= 0) {
            std::fflush(m_stream);
            ::dup2(m_saved, m_fd);
            ::close(m_saved);
            m_saved = -1;
        }
    }

    std::FILE* m_stream;
    int m_fd;
    int m_saved = -1;
    std::FILE* m_file = nullptr;
};

class StderrCapture : public StreamCapture {
public:
    StderrCapture() : StreamCapture(stderr) {}
};

class StdoutCapture : public StreamCapture {
public:
    StdoutCapture() : StreamCapture(stdout) {}
};
