// Importing character cards against the bare work the import cannot avoid, in
// the same run: a 30 MB card PNG parsed from its bytes beside reading those
// bytes from disk (target at most 1.5x: no image decode, no checksum), and a
// CHARX with 28 sprites of 2 MB each beside extracting the same entries to
// memory with libarchive alone (target at most 1.5x).
#include "utils/CharacterCard.h"

#include <QCoreApplication>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <archive.h>
#include <archive_entry.h>
#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>
#include <zlib.h>

namespace
{

// Points at the folder that main() owns. It must be set before the first benchmark runs, because
// the input files are built there on first use.
QTemporaryDir *g_dir = nullptr;

// Builds one PNG chunk: big-endian length, type, data, checksum. The length counts the data alone,
// so 13 bytes of data give 00 00 00 0D.
QByteArray chunk(const QByteArray &type, const QByteArray &data)
{
    const quint32 n = quint32(data.size());
    QByteArray out;
    out.append(char(n >> 24)).append(char(n >> 16)).append(char(n >> 8)).append(char(n));
    out.append(type).append(data);
    // The checksum covers type and data but not the length, hence the 4 bytes skipped at the
    // front.
    const uLong crc =
        crc32(crc32(0, nullptr, 0), reinterpret_cast<const Bytef *>(out.constData() + 4), uInt(out.size() - 4));
    out.append(char(crc >> 24)).append(char(crc >> 16)).append(char(crc >> 8)).append(char(crc));
    return out;
}

// The fixed seed gives the same bytes on each call and in each run, which keeps results
// comparable. The buffer is filled in 4-byte words, so `size` must be a multiple of 4: 1 MiB takes
// 262,144 words.
QByteArray noise(qsizetype size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator generator(42);
    generator.fillRange(reinterpret_cast<quint32 *>(bytes.data()), size / 4);
    return bytes;
}

// A PNG of about 30 MB: image data chunks of noise and, at the end, the card.
const QString &bigPngPath()
{
    static const QString path = [] {
        const nlohmann::ordered_json card{{kCharacterCardFormatField, "chara_card_v2"},
                                          {"data", {{"name", "Big"}, {"description", std::string(20000, 'd')}}}};
        QByteArray png("\x89PNG\r\n\x1a\n", 8);
        // Filler of the length an IHDR needs; its fields do not describe the noise that follows.
        png += chunk("IHDR", QByteArray(13, '\1'));
        for (int i = 0; i < 30; ++i)
            png += chunk("IDAT", noise(1024 * 1024));
        // A tEXt chunk is a keyword, a zero byte and the text. The zero is added as its own array
        // because a string literal would be cut off at it.
        png += chunk("tEXt", "chara" + QByteArray(1, '\0') + QByteArray::fromStdString(card.dump()).toBase64());
        png += chunk("IEND", {});
        const QString file = g_dir->filePath(QStringLiteral("big.png"));
        QFile out(file);
        out.open(QIODevice::WriteOnly);
        out.write(png);
        return file;
    }();
    return path;
}

QByteArray readAll(const QString &path)
{
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    return file.readAll();
}

void BM_ReadCardPngBytes(benchmark::State &state)
{
    // Fetched before the loop, so building the 30 MB file on first use is not timed.
    const QString path = bigPngPath();
    for (auto _ : state)
        benchmark::DoNotOptimize(readAll(path));
}
BENCHMARK(BM_ReadCardPngBytes)->Unit(benchmark::kMillisecond);

// The file is read again inside the loop, so this time is the read plus the parse. If the bare
// read takes 10 ms, the target allows 15 ms here, which leaves 5 ms for parsing.
void BM_ImportCardPng(benchmark::State &state)
{
    const QString path = bigPngPath();
    for (auto _ : state)
        benchmark::DoNotOptimize(parseCharacterCardFile(QStringLiteral("big.png"), readAll(path)));
}
BENCHMARK(BM_ImportCardPng)->Unit(benchmark::kMillisecond);

// A CHARX of 28 sprites, 2 MB each (noise, so deflate keeps them about as large).
const QByteArray &spriteCharx()
{
    // Built once and then shared by both CHARX benchmarks, which therefore work on identical
    // bytes.
    static const QByteArray bytes = [] {
        nlohmann::ordered_json assets = nlohmann::ordered_json::array();
        for (int i = 0; i < 28; ++i)
            assets.push_back({{"type", "emotion"},
                              {"uri", "embedded://sprites/s" + std::to_string(i) + ".png"},
                              {"name", i == 0 ? "joy" : "label" + std::to_string(i)}});
        const nlohmann::ordered_json card{{kCharacterCardFormatField, "chara_card_v3"},
                                          {"data", {{"name", "Sprites"}, {"assets", assets}}}};
        const QString file = g_dir->filePath(QStringLiteral("sprites.charx"));
        archive *zip = archive_write_new();
        archive_write_set_format_zip(zip);
        archive_write_open_filename(zip, file.toLocal8Bit().constData());
        // Name, size and type have to be set before the header is written, and the data follows
        // its header.
        const auto add = [zip](const std::string &name, const QByteArray &data) {
            archive_entry *entry = archive_entry_new();
            archive_entry_set_pathname(entry, name.c_str());
            archive_entry_set_size(entry, data.size());
            archive_entry_set_filetype(entry, AE_IFREG);
            archive_entry_set_perm(entry, 0644);
            archive_write_header(zip, entry);
            archive_write_data(zip, data.constData(), size_t(data.size()));
            archive_entry_free(entry);
        };
        add("card.json", QByteArray::fromStdString(card.dump()));
        for (int i = 0; i < 28; ++i)
            add("sprites/s" + std::to_string(i) + ".png", noise(2 * 1024 * 1024));
        // Closing writes the zip's central directory, so it has to come before the file is read
        // back.
        archive_write_close(zip);
        archive_write_free(zip);
        return readAll(file);
    }();
    return bytes;
}

// Unpacks from memory, so no disk time enters the baseline. The entries are kept until the
// iteration ends, about 56 MiB of sprites, so the baseline also pays for holding them together.
void BM_ExtractCharxEntries(benchmark::State &state)
{
    const QByteArray &bytes = spriteCharx();
    for (auto _ : state) {
        archive *zip = archive_read_new();
        archive_read_support_format_zip(zip);
        archive_read_open_memory(zip, bytes.constData(), size_t(bytes.size()));
        archive_entry *entry = nullptr;
        QList<QByteArray> entries;
        // Ends at the first result other than ARCHIVE_OK, which for a complete archive is its end.
        while (archive_read_next_header(zip, &entry) == ARCHIVE_OK) {
            QByteArray data(qsizetype(archive_entry_size(entry)), Qt::Uninitialized);
            archive_read_data(zip, data.data(), size_t(data.size()));
            entries.append(std::move(data));
        }
        archive_read_free(zip);
        benchmark::DoNotOptimize(entries);
    }
}
BENCHMARK(BM_ExtractCharxEntries)->Unit(benchmark::kMillisecond);

// Takes the archive as bytes already in memory, unlike the PNG import, to match its own baseline.
void BM_ImportCharx(benchmark::State &state)
{
    const QByteArray &bytes = spriteCharx();
    for (auto _ : state)
        benchmark::DoNotOptimize(parseCharacterCardFile(QStringLiteral("sprites.charx"), bytes));
}
BENCHMARK(BM_ImportCharx)->Unit(benchmark::kMillisecond);

} // namespace

// The folder is declared here so that it outlives the benchmark runs; its destructor removes the
// generated files when main() returns.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    g_dir = &dir;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
