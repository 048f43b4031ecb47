#include "storage/ImageEncoder.h"

#include "util/Memory.h"

#include <QBuffer>
#include <QImage>
#include <QImageWriter>

#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace quorvex::image_encoder {

namespace {

// zlib's second level with longer matches allowed: with the usual adaptive filters it is several
// times faster than the default level and stays within about a tenth of its size on screen
// content and photos alike; the fastest level loses a quarter on text.
constexpr int Level = 2;
constexpr int GoodLength = 4;
constexpr int MaxInsert = 16;
constexpr int NiceLength = 258;
constexpr int MaxChain = 16;
// Uncompressed bytes per strip: enough strips to keep every core busy on a 4K frame, each large
// enough that the restart of its compressor costs nothing measurable.
constexpr std::size_t StripBytes = std::size_t{1} << 20;
constexpr std::size_t Window = 32768;
constexpr qsizetype ReleaseAfter = qsizetype{8} << 20;
// What one strip may compress to: it goes into one IDAT chunk with room for the stream's header
// and checksum.
constexpr std::size_t MaxStripOutput = 0x7fffffff - 8;

void putBigEndian(std::uint8_t* out, std::uint32_t value)
{
    out[0] = static_cast<std::uint8_t>(value >> 24);
    out[1] = static_cast<std::uint8_t>(value >> 16);
    out[2] = static_cast<std::uint8_t>(value >> 8);
    out[3] = static_cast<std::uint8_t>(value);
}

void appendChunk(QByteArray& out, const char* type, const std::uint8_t* data, std::uint32_t size)
{
    std::uint8_t word[4];
    putBigEndian(word, size);
    out.append(reinterpret_cast<const char*>(word), 4);
    out.append(type, 4);
    out.append(reinterpret_cast<const char*>(data), size);
    uLong crc = crc32(0, reinterpret_cast<const Bytef*>(type), 4);
    if (size > 0) {
        crc = crc32(crc, data, size);
    }
    putBigEndian(word, static_cast<std::uint32_t>(crc));
    out.append(reinterpret_cast<const char*>(word), 4);
}

// A filtered byte's distance from zero, read as a signed byte.
inline std::uint32_t magnitude(std::uint8_t v)
{
    return v < 128 ? v : 256u - v;
}

// The four predicting filters of one row at once, with the cost of each and of the unfiltered row.
// Branch-free and on unaliased buffers, so that the compiler runs it on vectors.
__attribute__((target_clones("avx2", "default"))) void
filterRow(const std::uint8_t* __restrict raw, const std::uint8_t* __restrict up, std::size_t n,
          std::size_t bpp, std::uint8_t* __restrict sub, std::uint8_t* __restrict upf,
          std::uint8_t* __restrict avg, std::uint8_t* __restrict pae, std::uint32_t* cost)
{
    std::uint32_t c0 = 0, c1 = 0, c2 = 0, c3 = 0, c4 = 0;
    for (std::size_t i = 0; i < bpp; ++i) {
        sub[i] = raw[i];
        upf[i] = static_cast<std::uint8_t>(raw[i] - up[i]);
        avg[i] = static_cast<std::uint8_t>(raw[i] - (up[i] >> 1));
        pae[i] = upf[i];
        c0 += magnitude(raw[i]);
        c1 += magnitude(sub[i]);
        c2 += magnitude(upf[i]);
        c3 += magnitude(avg[i]);
        c4 += magnitude(pae[i]);
    }
    for (std::size_t i = bpp; i < n; ++i) {
        using I16 = std::int16_t;
        const I16 x = raw[i];
        const I16 a = raw[i - bpp];
        const I16 b = up[i];
        const I16 c = up[i - bpp];
        const I16 pa = static_cast<I16>(b > c ? b - c : c - b);
        const I16 pb = static_cast<I16>(a > c ? a - c : c - a);
        const I16 sum = static_cast<I16>(a + b - 2 * c);
        const I16 pc = static_cast<I16>(sum < 0 ? -sum : sum);
        const I16 predicted = (pa <= pb && pa <= pc) ? a : (pb <= pc ? b : c);
        const auto s = static_cast<std::uint8_t>(x - a);
        const auto u = static_cast<std::uint8_t>(x - b);
        const auto v = static_cast<std::uint8_t>(x - ((a + b) >> 1));
        const auto p = static_cast<std::uint8_t>(x - predicted);
        sub[i] = s;
        upf[i] = u;
        avg[i] = v;
        pae[i] = p;
        c0 += magnitude(static_cast<std::uint8_t>(x));
        c1 += magnitude(s);
        c2 += magnitude(u);
        c3 += magnitude(v);
        c4 += magnitude(p);
    }
    cost[0] = c0;
    cost[1] = c1;
    cost[2] = c2;
    cost[3] = c3;
    cost[4] = c4;
}

// The image's rows as the PNG holds them, filtered the way the usual encoders choose per row: the
// filter whose output has the smallest sum of magnitudes, read as signed bytes.
class RowFilter {
public:
    RowFilter(const QImage& image, int channels)
        : image(image), channels(channels), rowBytes(std::size_t(image.width()) * channels),
          previous(rowBytes, 0), current(rowBytes),
          candidates(5, std::vector<std::uint8_t>(rowBytes + 1))
    {
        for (int filter = 0; filter < 5; ++filter) {
            candidates[filter][0] = static_cast<std::uint8_t>(filter);
        }
    }

    std::size_t filteredLength() const { return rowBytes + 1; }

    // Makes row y the current one; the row above it must be the last one loaded, or y the first
    // row that this filter sees.
    void start(int y)
    {
        if (y == 0) {
            std::fill(previous.begin(), previous.end(), 0);
        } else {
            load(y - 1, previous.data());
        }
    }

    // The filtered form of row y, which must follow the row of the last call (or of start).
    const std::uint8_t* filter(int y)
    {
        load(y, current.data());
        std::memcpy(candidates[0].data() + 1, current.data(), rowBytes);
        std::uint32_t cost[5] = {0, 0, 0, 0, 0};
        filterRow(current.data(), previous.data(), rowBytes, std::size_t(channels),
                  candidates[1].data() + 1, candidates[2].data() + 1, candidates[3].data() + 1,
                  candidates[4].data() + 1, cost);
        int best = 0;
        for (int f = 1; f < 5; ++f) {
            if (cost[f] < cost[best]) {
                best = f;
            }
        }
        std::swap(previous, current);
        return candidates[best].data();
    }

private:
    void load(int y, std::uint8_t* out) const
    {
        const auto* pixels = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        const int width = image.width();
        if (channels == 3) {
            for (int x = 0; x < width; ++x, out += 3) {
                out[0] = static_cast<std::uint8_t>(qRed(pixels[x]));
                out[1] = static_cast<std::uint8_t>(qGreen(pixels[x]));
                out[2] = static_cast<std::uint8_t>(qBlue(pixels[x]));
            }
        } else {
            for (int x = 0; x < width; ++x, out += 4) {
                out[0] = static_cast<std::uint8_t>(qRed(pixels[x]));
                out[1] = static_cast<std::uint8_t>(qGreen(pixels[x]));
                out[2] = static_cast<std::uint8_t>(qBlue(pixels[x]));
                out[3] = static_cast<std::uint8_t>(qAlpha(pixels[x]));
            }
        }
    }

    const QImage& image;
    const int channels;
    const std::size_t rowBytes;
    std::vector<std::uint8_t> previous;
    std::vector<std::uint8_t> current;
    std::vector<std::vector<std::uint8_t>> candidates;
};

// One strip of rows compressed on its own, primed with the 32 KiB of filtered data before it, so
// that the strips laid end to end form one deflate stream that compresses almost as well as a
// single pass. Every strip but the last ends on a byte boundary with a sync flush.
struct Strip {
    int firstRow = 0;
    int endRow = 0;
    bool last = false;
    std::unique_ptr<std::uint8_t[]> out;
    std::size_t size = 0; // compressed bytes in out
    uLong crc = 0;        // of the compressed bytes
    uLong adler = 1;      // of the filtered rows
    std::size_t rawLength = 0;
};

class ZStream {
public:
    ZStream() = default;
    ~ZStream()
    {
        if (ready) {
            deflateEnd(&stream);
        }
    }
    ZStream(const ZStream&) = delete;
    ZStream& operator=(const ZStream&) = delete;

    bool init()
    {
        // Raw deflate: the zlib header and checksum are written once around all strips.
        ready = deflateInit2(&stream, Level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) == Z_OK;
        return ready && deflateTune(&stream, GoodLength, MaxInsert, NiceLength, MaxChain) == Z_OK;
    }
    z_stream* operator->() { return &stream; }
    z_stream* get() { return &stream; }

private:
    z_stream stream{};
    bool ready = false;
};

bool compressStrip(const QImage& image, int channels, Strip& strip)
{
    RowFilter filter(image, channels);
    const std::size_t length = filter.filteredLength();
    ZStream stream;
    if (!stream.init()) {
        return false;
    }

    if (strip.firstRow > 0) {
        const int primingRows =
            std::min<int>(strip.firstRow, static_cast<int>((Window + length - 1) / length));
        std::vector<std::uint8_t> history;
        history.reserve(primingRows * length);
        filter.start(strip.firstRow - primingRows);
        for (int y = strip.firstRow - primingRows; y < strip.firstRow; ++y) {
            const std::uint8_t* row = filter.filter(y);
            history.insert(history.end(), row, row + length);
        }
        const std::size_t take = std::min(history.size(), Window);
        if (deflateSetDictionary(stream.get(), history.data() + history.size() - take,
                                 static_cast<uInt>(take)) != Z_OK) {
            return false;
        }
    } else {
        filter.start(0);
    }

    strip.rawLength = std::size_t(strip.endRow - strip.firstRow) * length;
    const std::size_t capacity =
        deflateBound(stream.get(), static_cast<uLong>(strip.rawLength)) + 16;
    if (capacity > MaxStripOutput) {
        return false;
    }
    strip.out.reset(new std::uint8_t[capacity]);
    stream->next_out = strip.out.get();
    stream->avail_out = static_cast<uInt>(capacity);
    for (int y = strip.firstRow; y < strip.endRow; ++y) {
        const std::uint8_t* row = filter.filter(y);
        strip.adler = adler32(strip.adler, row, static_cast<uInt>(length));
        stream->next_in = const_cast<Bytef*>(row);
        stream->avail_in = static_cast<uInt>(length);
        const bool lastRow = y + 1 == strip.endRow;
        const int flush = !lastRow ? Z_NO_FLUSH : strip.last ? Z_FINISH : Z_SYNC_FLUSH;
        const int status = deflate(stream.get(), flush);
        if (status == Z_STREAM_ERROR || stream->avail_in != 0 ||
            (flush == Z_FINISH && status != Z_STREAM_END)) {
            return false;
        }
    }
    strip.size = capacity - stream->avail_out;
    strip.crc = crc32(0, strip.out.get(), static_cast<uInt>(strip.size));
    return true;
}

// Runs job(i) for every i below count, on up to one thread per core.
template <typename Job> bool runInParallel(int count, Job job)
{
    std::atomic<int> next{0};
    std::atomic<bool> failed{false};
    auto work = [&] {
        for (int i = next++; i < count && !failed; i = next++) {
            try {
                if (!job(i)) {
                    failed = true;
                }
            } catch (const std::exception&) {
                failed = true;
            }
        }
    };
    const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    const int helpers = std::min(cores, count) - 1;
    std::vector<std::jthread> threads;
    for (int i = 0; i < helpers; ++i) {
        try {
            threads.emplace_back(work);
        } catch (const std::system_error&) {
            break; // fewer threads do the same work
        }
    }
    work();
    threads.clear();
    return !failed;
}

bool hasDeepChannels(QImage::Format format)
{
    switch (format) {
    case QImage::Format_RGBX64:
    case QImage::Format_RGBA64:
    case QImage::Format_RGBA64_Premultiplied:
    case QImage::Format_Grayscale16:
    case QImage::Format_BGR30:
    case QImage::Format_A2BGR30_Premultiplied:
    case QImage::Format_RGB30:
    case QImage::Format_A2RGB30_Premultiplied:
    case QImage::Format_RGBX16FPx4:
    case QImage::Format_RGBA16FPx4:
    case QImage::Format_RGBA16FPx4_Premultiplied:
    case QImage::Format_RGBX32FPx4:
    case QImage::Format_RGBA32FPx4:
    case QImage::Format_RGBA32FPx4_Premultiplied:
        return true;
    default:
        return false;
    }
}

std::optional<QByteArray> writeWithImageLibrary(const QImage& image, const QByteArray& format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    if (!buffer.open(QIODevice::WriteOnly)) {
        return std::nullopt;
    }
    QImageWriter writer(&buffer, format);
    writer.setQuality(-1);
    if (!writer.write(image)) {
        return std::nullopt;
    }
    return bytes;
}

std::optional<QByteArray> encodeInStrips(const QImage& source)
{
    const bool alpha = source.hasAlphaChannel();
    const QImage::Format wanted = alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32;
    // Shares the pixels when the image is in that form already, as a screen grab is.
    const QImage image = source.format() == wanted ? source : source.convertToFormat(wanted);
    if (image.isNull()) {
        return std::nullopt;
    }
    const int channels = alpha ? 4 : 3;
    const std::size_t length = std::size_t(image.width()) * channels + 1;
    const int rowsPerStrip = static_cast<int>(std::max<std::size_t>(1, StripBytes / length));

    std::vector<Strip> strips;
    for (int y = 0; y < image.height(); y += rowsPerStrip) {
        Strip strip;
        strip.firstRow = y;
        strip.endRow = std::min(image.height(), y + rowsPerStrip);
        strips.push_back(std::move(strip));
    }
    strips.back().last = true;
    if (!runInParallel(static_cast<int>(strips.size()),
                       [&](int i) { return compressStrip(image, channels, strips[i]); })) {
        return std::nullopt;
    }

    QByteArray png;
    std::size_t total = 64;
    for (const Strip& strip : strips) {
        total += strip.size + 12;
    }
    png.reserve(static_cast<qsizetype>(total));
    png.append("\x89PNG\r\n\x1a\n", 8);
    std::uint8_t header[13];
    putBigEndian(header, static_cast<std::uint32_t>(image.width()));
    putBigEndian(header + 4, static_cast<std::uint32_t>(image.height()));
    header[8] = 8;             // bits per channel
    header[9] = alpha ? 6 : 2; // RGBA or RGB
    header[10] = 0;            // deflate
    header[11] = 0;            // the five per-row filters
    header[12] = 0;            // not interlaced
    appendChunk(png, "IHDR", header, sizeof header);
    if (image.dotsPerMeterX() > 0 && image.dotsPerMeterY() > 0) {
        std::uint8_t density[9];
        putBigEndian(density, static_cast<std::uint32_t>(image.dotsPerMeterX()));
        putBigEndian(density + 4, static_cast<std::uint32_t>(image.dotsPerMeterY()));
        density[8] = 1; // per metre
        appendChunk(png, "pHYs", density, sizeof density);
    }

    // One IDAT chunk per strip; the first opens the zlib stream, the last closes it with the
    // checksum of all filtered rows.
    const std::uint8_t zlibHeader[2] = {0x78, 0x5e}; // deflate, 32 KiB window, a fast level
    uLong adler = 1;
    for (const Strip& strip : strips) {
        adler = adler32_combine(adler, strip.adler, static_cast<z_off_t>(strip.rawLength));
    }
    std::uint8_t checksum[4];
    putBigEndian(checksum, static_cast<std::uint32_t>(adler));
    for (const Strip& strip : strips) {
        const bool first = &strip == &strips.front();
        const std::size_t size = strip.size + (first ? 2 : 0) + (strip.last ? 4 : 0);
        std::uint8_t word[4];
        putBigEndian(word, static_cast<std::uint32_t>(size));
        png.append(reinterpret_cast<const char*>(word), 4);
        png.append("IDAT", 4);
        uLong crc = crc32(0, reinterpret_cast<const Bytef*>("IDAT"), 4);
        if (first) {
            png.append(reinterpret_cast<const char*>(zlibHeader), 2);
            crc = crc32(crc, zlibHeader, 2);
        }
        png.append(reinterpret_cast<const char*>(strip.out.get()),
                   static_cast<qsizetype>(strip.size));
        crc = crc32_combine(crc, strip.crc, static_cast<z_off_t>(strip.size));
        if (strip.last) {
            png.append(reinterpret_cast<const char*>(checksum), 4);
            crc = crc32(crc, checksum, 4);
        }
        putBigEndian(word, static_cast<std::uint32_t>(crc));
        png.append(reinterpret_cast<const char*>(word), 4);
    }
    appendChunk(png, "IEND", nullptr, 0);
    return png;
}

} // namespace

std::optional<QByteArray> encodePng(const QImage& image)
{
    if (image.isNull()) {
        return std::nullopt;
    }
    if (hasDeepChannels(image.format())) {
        return writeWithImageLibrary(image, "PNG");
    }
    std::optional<QByteArray> png = encodeInStrips(image);
    // The strips' buffers, about a frame's worth for a photo, are not kept for the next save.
    if (image.sizeInBytes() >= ReleaseAfter) {
        memory::releaseFreedMemory();
    }
    return png;
}

std::optional<QByteArray> encode(const QImage& image, std::string_view format)
{
    if (image.isNull()) {
        return std::nullopt;
    }
    const QByteArray type =
        QByteArray(format.data(), static_cast<qsizetype>(format.size())).toUpper();
    if (type == "PNG") {
        return encodePng(image);
    }
    return writeWithImageLibrary(image, type);
}

} // namespace quorvex::image_encoder
