// The write/finish interface of the separation's streaming stages: each stage takes bytes, does its
// one job and hands the result to the next stage.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <string_view>

#include "lib/OutputSink.h"

namespace dotra {

class ByteStage {
  public:
    virtual ~ByteStage() = default;

    // Takes the next bytes of the stream.
    virtual void write(std::span<const std::uint8_t> bytes) = 0;

    // Ends the stream: the stage passes on what it still holds. The client calls finish() once, after
    // the last write().
    virtual void finish() = 0;

    void write_text(std::string_view text) {
        write({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
    }
};

// The last stage: collects text and hands it to the output sink in large blocks. finish() flushes;
// the destructor flushes too.
class SinkStage : public ByteStage {
  public:
    explicit SinkStage(OutputSink& sink) : sink_(sink) {}
    ~SinkStage() override { flush(); }
    SinkStage(const SinkStage&) = delete;
    SinkStage& operator=(const SinkStage&) = delete;

    void write(std::span<const std::uint8_t> bytes) override {
        buffer_.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        if (buffer_.size() >= kBlock) flush();
    }
    void finish() override { flush(); }
    void flush() {
        if (!buffer_.empty()) sink_.write_text(buffer_);
        buffer_.clear();
    }

  private:
    static constexpr std::size_t kBlock = 1 << 16;
    OutputSink& sink_;
    std::string buffer_;
};

// Writes to a C stream. finish() flushes; failed() tells whether a write failed.
class FileStage : public ByteStage {
  public:
    explicit FileStage(std::FILE* file) : file_(file) {}
    void write(std::span<const std::uint8_t> bytes) override {
        if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size())
            failed_ = true;
    }
    void finish() override {
        if (std::fflush(file_) != 0) failed_ = true;
    }
    bool failed() const { return failed_; }

  private:
    std::FILE* file_;
    bool failed_ = false;
};

// Breaks the text into lines of `width` characters (data such as ASCII85, where line feeds do not
// count); finish() ends a started line and passes finish on.
class LineWrapStage : public ByteStage {
  public:
    LineWrapStage(ByteStage& next, std::size_t width) : next_(next), width_(width) {}
    void write(std::span<const std::uint8_t> bytes) override {
        while (!bytes.empty()) {
            std::size_t n = std::min(bytes.size(), width_ - column_);
            next_.write(bytes.first(n));
            bytes = bytes.subspan(n);
            column_ += n;
            if (column_ == width_) {
                next_.write_text("\n");
                column_ = 0;
            }
        }
    }
    void finish() override {
        if (column_ > 0) next_.write_text("\n");
        column_ = 0;
        next_.finish();
    }

  private:
    ByteStage& next_;
    std::size_t width_;
    std::size_t column_ = 0;
};

// Drops everything (the checking pass before a picture is written).
class NullStage : public ByteStage {
  public:
    void write(std::span<const std::uint8_t>) override {}
    void finish() override {}
};

}  // namespace dotra
