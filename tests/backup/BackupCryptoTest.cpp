// The sealed backup format: known answers for the key derivation and the
// cipher, the blob layout, and what a damaged blob gives.
#include "services/backup/BackupCrypto.h"

#include <gtest/gtest.h>

namespace
{

TEST(BackupCrypto, Pbkdf2MatchesPublishedVectors)
{
    // RFC 7914, section 11.
    const struct {
        const char *password;
        const char *salt;
        int iterations;
        // The adjacent literals join into one string of 128 lower-case hex digits, the form
        // toHex() gives for 64 bytes.
        const char *key;
    } vectors[] = {
        {"passwd", "salt", 1,
         "55ac046e56e3089fec1691c22544b605f94185216dde0465e68b9d57c20dacbc49ca9cccf179b645991664b39d77ef317c71b845b1e30"
         "b"
         "d509112041d3a19783"},
        {"Password", "NaCl", 80000,
         "4ddcd8f60b98be21830cee5ef22701f9641a4418d04c0414aeff08876b34ab56a1d425a1225833549adb841b51c9b3176a272bdebba1d"
         "0"
         "78478f62b397f33c8d"},
    };
    for (const auto &v : vectors) {
        // SHA-256 yields 32 bytes per block, so 64 bytes need two blocks. This also checks the
        // block counter, which the 32-byte keys of the backup format would not reach.
        EXPECT_EQ(BackupCrypto::pbkdf2Sha256(v.password, v.salt, v.iterations, 64).toHex(), QByteArray(v.key))
            << v.password;
    }
}

TEST(BackupCrypto, AesGcmMatchesPublishedVectors)
{
    // NIST's published AES-256-GCM test cases 13 to 16 (96-bit IVs).
    const QByteArray zeroKey(32, '\0');
    const QByteArray key = QByteArray::fromHex("feffe9928665731c6d6a8f9467308308feffe9928665731c6d6a8f9467308308");
    const QByteArray iv = QByteArray::fromHex("cafebabefacedbaddecaf888");
    const QByteArray plain = QByteArray::fromHex(
        "d9313225f88406e5a55909c5aff5269a86a7a9531534f7da2e4c303d8a318a721c3c0c95956809532fcf0e2449a6b525b16aedf5aa0de6"
        "57ba637b391aafd255");
    const QByteArray cipher = QByteArray::fromHex(
        "522dc1f099567d07f47f37a32a84427d643a8cdcbfe5c0c97598a2bd2555d1aa8cb08e48590dbb3da7b08b1056828838c5f61e6393ba7a"
        "0abcc9f662898015ad");
    const struct {
        const char *name;
        // sealed is the ciphertext with the 16-byte tag appended, the same layout sealGcm returns.
        // With no plaintext, as in case 13, the tag is all there is; case 14 gives 16 + 16 = 32
        // bytes.
        QByteArray key, iv, plain, aad, sealed;
    } vectors[] = {
        {"13", zeroKey, QByteArray(12, '\0'), {}, {}, QByteArray::fromHex("530f8afbc74536b9a963b4f1c4cb738b")},
        {"14",
         zeroKey,
         QByteArray(12, '\0'),
         QByteArray(16, '\0'),
         {},
         QByteArray::fromHex("cea7403d4d606b6e074ec5d3baf39d18d0d1c8a799996bf0265b98b5d48ab919")},
        {"15", key, iv, plain, {}, cipher + QByteArray::fromHex("b094dac5d93471bdec1a502270e3cc6c")},
        {"16", key, iv, plain.left(60), QByteArray::fromHex("feedfacedeadbeeffeedfacedeadbeefabaddad2"),
         cipher.left(60) + QByteArray::fromHex("76fc6ece0f4e1768cddf8853bb2d551b")},
    };
    for (const auto &v : vectors) {
        // Case 16 can reuse the first 60 ciphertext bytes of case 15 because GCM encrypts with a
        // key stream that depends on key and IV alone. The tag differs since it also covers the
        // extra data and the lengths.
        EXPECT_EQ(BackupCrypto::sealGcm(v.key, v.iv, v.plain, v.aad).toHex(), v.sealed.toHex()) << v.name;
        // An empty plaintext has to come back as a present but empty value, because an absent one
        // means the tag did not match.
        EXPECT_EQ(BackupCrypto::openGcm(v.key, v.iv, v.sealed, v.aad), std::optional<QByteArray>(v.plain)) << v.name;
        QByteArray tampered = v.sealed;
        // Flips the lowest bit of the tag's last byte. The cast is needed because the exclusive-or
        // is computed as an int.
        tampered[tampered.size() - 1] = char(tampered.back() ^ 1);
        EXPECT_FALSE(BackupCrypto::openGcm(v.key, v.iv, tampered, v.aad).has_value()) << v.name;
    }
}

TEST(BackupCrypto, BlobsCarryFormatSaltNonceAndTag)
{
    const QByteArray plain = BackupCrypto::gzip("{\"format_version\":3}");
    const QByteArray blob = BackupCrypto::encrypt(plain, QStringLiteral("pässwörd 🔑"));
    // 45 is 1 format byte, 16 of salt, 12 of nonce and 16 of tag. GCM needs no padding, so the
    // ciphertext is as long as the plaintext.
    ASSERT_EQ(blob.size(), plain.size() + 45);
    EXPECT_EQ(blob.at(0), '\x01');
    EXPECT_EQ(BackupCrypto::decrypt(blob, QStringLiteral("pässwörd 🔑")), plain);
    // Bytes 1 to 28 hold the salt (1 to 16) and the nonce (17 to 28); the ciphertext starts at 29.
    // A nonce used twice with one key would break GCM's protection.
    EXPECT_NE(BackupCrypto::encrypt(plain, QStringLiteral("pässwörd 🔑")).mid(1, 28), blob.mid(1, 28))
        << "fresh salt and nonce each time";
    // The key comes from the passphrase's UTF-8 bytes alone.
    const QByteArray salt = blob.mid(1, 16);
    // The blob stores neither the 100000 rounds nor the key length. Changing them under the same
    // format byte would make existing backups impossible to open.
    EXPECT_EQ(BackupCrypto::deriveKey(QStringLiteral("pässwörd 🔑"), salt),
              BackupCrypto::pbkdf2Sha256(QStringLiteral("pässwörd 🔑").toUtf8(), salt, 100000, 32));
}

TEST(BackupCrypto, DamagedBlobsAreRefusedWithTheirReason)
{
    // This message is for a blob too short or of another format, the one below for a tag that does
    // not match. GCM cannot tell a wrong key from altered data, so both of those share one text.
    const QString unknown = QStringLiteral("Unknown encryption version or corrupt backup.");
    const QString failed = QStringLiteral("Decryption failed — wrong passphrase or corrupted backup.");
    const QByteArray good = BackupCrypto::encrypt(BackupCrypto::gzip("{}"), QStringLiteral("right"));
    // Works on a copy, so the cases do not damage one another. Flipping one bit guarantees that
    // the byte really changes.
    const auto flipped = [&](int at) {
        QByteArray copy = good;
        copy[at] = char(copy[at] ^ 0x40);
        return copy;
    };
    QByteArray versionTwo = good;
    versionTwo[0] = '\x02';
    // 44 bytes is one short of the 45 that even an empty plaintext needs. The trailing blank shows
    // that passphrases are not trimmed. A changed salt byte leads to another key, so it fails at
    // the tag like the rest.
    const struct {
        const char *name;
        QByteArray blob;
        QString passphrase;
        QString message;
    } cases[] = {
        {"44 bytes", good.left(44), QStringLiteral("right"), unknown},
        {"empty", QByteArray(), QStringLiteral("right"), unknown},
        {"format 2", versionTwo, QStringLiteral("right"), unknown},
        {"wrong passphrase", good, QStringLiteral("wrong"), failed},
        {"trailing blank", good, QStringLiteral("right "), failed},
        {"salt byte", flipped(3), QStringLiteral("right"), failed},
        {"nonce byte", flipped(20), QStringLiteral("right"), failed},
        {"cipher byte", flipped(30), QStringLiteral("right"), failed},
        {"tag byte", flipped(int(good.size()) - 2), QStringLiteral("right"), failed},
    };
    for (const auto &c : cases) {
        try {
            BackupCrypto::decrypt(c.blob, c.passphrase);
            // Reached only if decrypt returned. An exception of another type is not caught below
            // and fails the test as well.
            ADD_FAILURE() << c.name << " opened";
        } catch (const BackupCrypto::DecryptionError &e) {
            EXPECT_EQ(QString::fromUtf8(e.what()), c.message) << c.name;
        }
    }
}

TEST(BackupCrypto, GzipFedInPiecesMatchesTheWholeInput)
{
    // Pieces of every size around the writer's 1 MiB hand-over, in one stream.
    QByteArray whole;
    BackupCrypto::GzipWriter writer;
    quint32 seed = 7;
    // The pieces of 0, 1 and 1 MiB - 1 bytes add up to exactly 1 MiB, the next 2 bytes step past
    // it, and the 3 MiB piece spans several hand-overs in one call.
    for (const qsizetype size :
         {qsizetype(0), qsizetype(1), qsizetype(1 << 20) - 1, qsizetype(2), qsizetype(3 << 20), qsizetype(12345)}) {
        QByteArray piece(size, Qt::Uninitialized);
        for (char &c : piece) {
            // A fixed seed and unsigned wrap-around give the same bytes on each run, so a failure
            // can be repeated.
            seed = seed * 1103515245u + 12345u;
            // The alphabet has 15 characters, so the remainder never reaches the terminating zero.
            // The shift takes higher bits because the low bits of such a generator repeat quickly.
            c = char("abcdefgh {}\",:\n"[(seed >> 16) % 15]);
        }
        writer.append(piece.constData(), piece.size());
        whole += piece;
    }
    const QByteArray gz = writer.finish();
    EXPECT_EQ(BackupCrypto::gunzip(gz), whole);
    EXPECT_LT(gz.size(), whole.size());
    // finish() closes the stream for good; a later append is a caller's mistake and is reported as
    // a logic error, unlike damaged input.
    EXPECT_THROW(writer.append("x", 1), std::logic_error);

    // Even without input, finish() writes a complete gzip member. That matters because gunzip
    // refuses a buffer of no bytes at all.
    BackupCrypto::GzipWriter empty;
    EXPECT_EQ(BackupCrypto::gunzip(empty.finish()), QByteArray());
}

TEST(BackupCrypto, GzipRoundTripsAndRefusesDamage)
{
    QByteArray text;
    for (int i = 0; i < 5000; ++i) {
        text += "line " + QByteArray::number(i) + "\n";
    }
    const QByteArray gz = BackupCrypto::gzip(text);
    EXPECT_TRUE(gz.startsWith(QByteArray::fromHex("1f8b08"))) << "a gzip member";
    EXPECT_LT(gz.size(), text.size() / 3);
    EXPECT_EQ(BackupCrypto::gunzip(gz), text);
    // The size a member states at its end is only a hint for the reader's
    // room: one that lies, in either direction, is still refused.
    const auto statingSize = [&gz](quint32 size) {
        QByteArray patched = gz;
        for (int i = 0; i < 4; ++i)
            patched[patched.size() - 4 + i] = char((size >> (8 * i)) & 0xff);
        return patched;
    };
    const quint32 size = quint32(text.size());
    // Writing the true size changes nothing, so the refusals below come from the wrong number and
    // not from the patching.
    EXPECT_EQ(BackupCrypto::gunzip(statingSize(size)), text) << "the member as written";
    // Anything after the first member is refused, even a second valid one. The stated size of
    // 0xffffffff must end in the same error, so it cannot be taken as an amount of memory to
    // reserve.
    for (const QByteArray &bad :
         {QByteArray("not gzip"), gz.left(gz.size() / 2), QByteArray(gz + "tail"), QByteArray(), statingSize(size - 1),
          statingSize(size + 1), statingSize(1), statingSize(0xffffffffu), QByteArray(gz + gz)}) {
        EXPECT_THROW(BackupCrypto::gunzip(bad), std::runtime_error) << bad.left(8).toHex().constData();
    }
}

// The restore's inflater: the same bytes as the whole-buffer one, a piece at
// a time; the same refusals; and a stop once it would inflate past its cap.
TEST(BackupCrypto, GunzipReaderInflatesInPiecesWithinItsCap)
{
    QByteArray text;
    for (int i = 0; i < 20000; ++i) {
        text += "row " + QByteArray::number(i * 7919) + "\n";
    }
    const QByteArray gz = BackupCrypto::gzip(text);
    const auto readAll = [](const QByteArray &data, qint64 cap, qsizetype piece) {
        BackupCrypto::GunzipReader reader(data, cap);
        QByteArray out;
        QByteArray buffer(piece, Qt::Uninitialized);
        for (;;) {
            const qsizetype got = reader.read(buffer.data(), buffer.size());
            // Zero marks the end of the data. Damage is reported by an exception, so a short
            // result cannot pass for a complete one.
            if (got == 0) break;
            out.append(buffer.constData(), got);
        }
        EXPECT_EQ(reader.produced(), out.size());
        return out;
    };
    // One byte at a time is the hardest case for the state kept between calls; 1 MiB is more than
    // the whole text. The cap equals the text's size, so reaching it exactly is allowed.
    for (const qsizetype piece : {qsizetype(1), qsizetype(777), qsizetype(1 << 20)}) {
        EXPECT_EQ(readAll(gz, text.size(), piece), text) << piece;
    }
    // With a cap of 0 an empty member still reads to its end, because nothing is produced.
    EXPECT_EQ(readAll(BackupCrypto::gzip(QByteArray()), 0, 16), QByteArray());
    for (const QByteArray &bad :
         {QByteArray("not gzip"), gz.left(gz.size() / 2), QByteArray(gz + "tail"), QByteArray(), QByteArray(gz + gz)}) {
        EXPECT_THROW(readAll(bad, text.size(), 4096), std::runtime_error) << bad.left(8).toHex().constData();
    }
    try {
        readAll(gz, text.size() - 1, 4096);
        ADD_FAILURE() << "inflated past its cap";
    } catch (const std::runtime_error &error) {
        // Damaged input throws the same type, so the text is what shows that the cap, one byte too
        // low here, caused the stop.
        EXPECT_STREQ(error.what(), BackupCrypto::kTooLargeToRestore);
    }
}

} // namespace
