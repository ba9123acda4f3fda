// The "Connect with phone" screen's model over a home host service of its
// own: the three forms of the QR panel, the QR code read back by a decoder,
// the link the copy action puts on the clipboard, the services list and the
// texts of the switches. Screenshots of the screen at two widths go to
// build-test/screenshots/.
#include "HostServiceFixture.h"

#include "desktop/homehost/ui/DesktopHostScreenModel.h"
#include "desktop/homehost/ui/QrCodeItem.h"
#include "support/ShownQmlView.h"
#include "support/TestPaths.h"

#include <QClipboard>
#include <QGuiApplication>

#include <ZXing/ReadBarcode.h>

namespace
{

// The text of the QR code in `image`, or nothing when no code is read.
std::optional<QString> decodeQr(const QImage &image)
{
    const QImage grey = image.convertToFormat(QImage::Format_Grayscale8);
    const ZXing::ImageView view(grey.constBits(), grey.width(), grey.height(), ZXing::ImageFormat::Lum,
                                int(grey.bytesPerLine()));
    ZXing::DecodeHints hints;
    hints.setFormats(ZXing::BarcodeFormat::QRCode);
    const ZXing::Result result = ZXing::ReadBarcode(view, hints);
    if (!result.isValid()) return std::nullopt;
    const ZXing::ByteArray &bytes = result.bytes();
    return QString::fromUtf8(reinterpret_cast<const char *>(bytes.data()), qsizetype(bytes.size()));
}

} // namespace

class HostScreenModelTest : public HostServiceTest
{
protected:
    void TearDown() override
    {
        DesktopHostScreenModel::setDefaultPartsForTesting(nullptr, nullptr);
        screen.reset();
        HostServiceTest::TearDown();
    }

    DesktopHostScreenModel &open()
    {
        DesktopHostService &host = make();
        load();
        settle();
        screen = std::make_unique<DesktopHostScreenModel>();
        screen->setPartsForTesting(&host, runtime.get());
        return *screen;
    }

    std::unique_ptr<DesktopHostScreenModel> screen;
};

TEST_F(HostScreenModelTest, SharingOffShowsOnlyTheTurnOnForm)
{
    DesktopHostScreenModel &model = open();
    EXPECT_EQ(model.qrMode(), QStringLiteral("off"));
    EXPECT_FALSE(model.sharing());
    EXPECT_EQ(model.connectSubtitle(), QStringLiteral("Off — phone cannot reach this computer yet"));
    EXPECT_EQ(model.servicesHint(),
              QStringLiteral(
                  "Local services on this computer. Phones can use them only while Share with phone is Connected."));
    EXPECT_TRUE(model.qrPayload().isEmpty());
    EXPECT_TRUE(model.copyPairingLink().isEmpty()) << "no link before the first session";
    // Before the first usbmuxd check the USB switch can be used and the ordinary hint shows.
    EXPECT_TRUE(model.usbSwitchEnabled());
    EXPECT_EQ(model.usbHint(),
              QStringLiteral("When the phone enables USB Mode, this computer dials it over the cable."));
    EXPECT_EQ(model.keepAwakeSubtitle(), QStringLiteral("Applies while Connect with phone is on"));
}

TEST_F(HostScreenModelTest, AReachableHostShowsAQrCodeThatReadsAsThePairingPayload)
{
    DesktopHostScreenModel &model = open();
    DesktopHostService &host = *service;
    TestUtil::await(host.setEnabled(true));
    ASSERT_EQ(model.qrMode(), QStringLiteral("ready"));
    EXPECT_EQ(model.connectSubtitle(), QStringLiteral("Connected — phones can use this computer"));
    EXPECT_TRUE(model.lanActive());
    EXPECT_EQ(model.lanLine(), QStringLiteral("Direct Wi‑Fi: on (192.168.1.5)"));
    EXPECT_EQ(model.keepAwakeSubtitle(),
              QStringLiteral("On — idle sleep is paused; the display can still sleep. Closing the lid still sleeps."));

    const QString payload = model.qrPayload();
    EXPECT_EQ(payload, host.buildQrPayloadJson());
    for (const int pixels : {1, 3, 6}) {
        const QImage code = QrCodeItem::render(payload, pixels);
        ASSERT_FALSE(code.isNull());
        EXPECT_EQ(decodeQr(code), payload) << pixels << " pixels per module";
    }
    EXPECT_TRUE(QrCodeItem::render(QString(), 4).isNull());

    // The link line shows the phone link and copies the pairing link.
    ASSERT_TRUE(host.pairingUrl());
    EXPECT_EQ(model.phoneUrl(), *host.phoneUrl());
    EXPECT_EQ(model.copyPairingLink(), QString::fromUtf8(DesktopHostScreenModel::kCopiedMessage));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), *host.pairingUrl());
    EXPECT_NE(QGuiApplication::clipboard()->text(), model.phoneUrl());

    // A new session: a new code that still reads as the payload.
    const QString before = payload;
    TestUtil::await(host.rotateSession());
    EXPECT_NE(model.qrPayload(), before);
    EXPECT_EQ(decodeQr(QrCodeItem::render(model.qrPayload(), 2)), host.buildQrPayloadJson());
    QGuiApplication::clipboard()->clear();
}

TEST_F(HostScreenModelTest, AHostNobodyCanReachYetShowsNoCode)
{
    interfaces.clear();
    DesktopHostScreenModel &model = open();
    TestUtil::await(service->setEnabled(true));
    // The switch-on's check of the services has ended.
    settle();
    EXPECT_EQ(model.qrMode(), QStringLiteral("connecting"));
    EXPECT_FALSE(model.lanActive());
    // No relay and no local address: said once (the Direct Wi‑Fi line), with
    // no spinner, since nothing happens until the network changes.
    EXPECT_EQ(model.qrConnectingTitle(), QStringLiteral("This computer has no address on a local network yet"));
    EXPECT_EQ(model.connectSubtitle(), QStringLiteral("Not reachable from phones yet"));
    EXPECT_EQ(model.relayLineText(),
              QStringLiteral("No relay configured — phones on the same network connect directly"));
    // Nor does the security card speak of a relay that is not there.
    EXPECT_TRUE(model.securityText().contains(QLatin1String("connect directly"))) << model.securityText().toStdString();
    EXPECT_FALSE(model.securityText().contains(QLatin1String("relay"))) << model.securityText().toStdString();
    EXPECT_FALSE(model.qrBusy());
    int repeated = 0;
    for (const QString &line :
         {model.connectSubtitle(), model.relayLineText(), model.qrConnectingTitle(), model.lanLine()})
        repeated += line == *service->statusMessage() ? 1 : 0;
    EXPECT_LE(repeated, 1) << service->statusMessage()->toStdString();
    EXPECT_EQ(model.servicesHint(), QStringLiteral("These are local services on this computer. Phones cannot use them "
                                                   "until Share with phone says Connected."));
    EXPECT_EQ(model.lanTooltip(),
              QStringLiteral("Phones use the relay. They switch to Wi‑Fi by themselves when it becomes available."));
}

TEST_F(HostScreenModelTest, ServiceRowsSayWhatEachServiceCanDo)
{
    DesktopHostScreenModel &model = open();
    openPorts << QStringLiteral("127.0.0.1:%1").arg(lmStudio.port());
    model.probe();
    settle();
    QStringList seen;
    for (const QVariant &row : model.serviceRows()) {
        const QVariantMap map = row.toMap();
        seen << map.value(QStringLiteral("id")).toString() + QLatin1Char('=') +
                    map.value(QStringLiteral("status")).toString() + QLatin1Char('/') +
                    map.value(QStringLiteral("tone")).toString();
    }
    // The built-in runtime has no model; LM Studio answers; the shared speech
    // server is not running, and without a voice pack it could not start.
    EXPECT_EQ(seen, (QStringList{u"builtin=No model/muted"_s, u"lmStudio=Connected/online"_s,
                                 u"kokoro=Not running/muted"_s}));
    EXPECT_TRUE(model.serviceRows()[0].toMap().value(QStringLiteral("needsModel")).toBool());
    // With a voice pack it starts with sharing.
    writeVoicePack();
    model.probe();
    settle();
    EXPECT_EQ(model.serviceRows().value(2).toMap().value(QStringLiteral("status")), QStringLiteral("Ready"));
    EXPECT_EQ(model.serviceRows().value(2).toMap().value(QStringLiteral("tone")), QStringLiteral("ready"));

    // Every source off: no rows at all, which the screen says in words.
    TestUtil::await(service->setAdvertiseBuiltin(false));
    TestUtil::await(service->setAdvertiseLmStudio(false));
    TestUtil::await(service->setKokoroEnabled(false));
    settle();
    EXPECT_TRUE(model.serviceRows().isEmpty());
    const QVariantList sources = model.sourceRows();
    ASSERT_EQ(sources.size(), 6);
    EXPECT_FALSE(sources[1].toMap().value(QStringLiteral("on")).toBool());
    model.setSourceShared(QStringLiteral("ollama"), true);
    EXPECT_TRUE(service->advertiseOllama());
    settle();
}

TEST_F(HostScreenModelTest, TextsOfTheVoiceRuntimeAndLoginRows)
{
    DesktopHostScreenModel &model = open();
    model.setKokoroStateForTesting(false, true, 0);
    EXPECT_EQ(model.kokoroProgressText(), QStringLiteral("Downloading Kokoro… 0%"));
    EXPECT_FALSE(model.showKokoroDownload());
    model.setKokoroStateForTesting(false, true, 0.456);
    EXPECT_EQ(model.kokoroProgressText(), QStringLiteral("Downloading Kokoro… 46%"));
    model.setKokoroStateForTesting(false, false, 0);
    EXPECT_TRUE(model.showKokoroDownload());
    EXPECT_EQ(model.kokoroSubtitle(), QStringLiteral("Download the Voice Settings model to share"));
    model.setKokoroStateForTesting(true, false, 1);
    EXPECT_EQ(model.kokoroSubtitle(), QStringLiteral("Ready — same voices as Voice Settings"));

    const QList<std::pair<QString, QString>> files{
        {QStringLiteral("C:\\models\\qwen.gguf"), QStringLiteral("qwen.gguf")},
        {QStringLiteral("/m/llama/x.gguf"), QStringLiteral("x.gguf")},
        {QString(), QStringLiteral("model")}};
    for (const auto &[path, name] : files)
        EXPECT_EQ(DesktopHostScreenModel::modelFileName(path), name) << path.toStdString();
    EXPECT_EQ(model.runtimeTitle(), QStringLiteral("Desktop runtime idle"));
    EXPECT_EQ(model.runtimeSubtitle(),
              QStringLiteral("Starts on demand when this computer or a phone uses a GGUF model"));

    const QList<std::pair<QVariant, QString>> logins{
        {QStringLiteral("enabled"), QStringLiteral("Sharing resumes after a restart")},
        {QStringLiteral("requiresApproval"), QStringLiteral("Allow Parvel to start at login in your desktop settings")},
        {QStringLiteral("notRegistered"), QStringLiteral("Off — open Parvel yourself after a restart")},
        {QVariant(), QStringLiteral("Not available on this desktop")}};
    for (const auto &[status, subtitle] : logins) {
        trayHost->loginStatus = status;
        TestUtil::await(service->refreshLaunchAtLogin());
        EXPECT_EQ(model.launchAtLoginSubtitle(), subtitle) << status.toString().toStdString();
    }
    EXPECT_FALSE(model.launchAtLoginSupported());
}

TEST_F(HostScreenModelTest, ScreenshotsAtTwoWidths)
{
    open();
    TestUtil::await(service->setEnabled(true));
    DesktopHostScreenModel::setDefaultPartsForTesting(service.get(), runtime.get());
    const QString dir = TestPaths::binaryDir() + QStringLiteral("/screenshots");
    QDir().mkpath(dir);
    for (const int width : {700, 1200}) {
        ShownQmlView shown(QStringLiteral("DesktopHostScreen"), {{QStringLiteral("embedded"), width < 1000}},
                           QSize(width, 1500));
        ASSERT_TRUE(shown.error.isEmpty()) << shown.error.toStdString();
        auto *model = shown.root->property("model").value<DesktopHostScreenModel *>();
        ASSERT_NE(model, nullptr);
        ASSERT_TRUE(QTest::qWaitFor([this] { return !service->isProbing(); }, 10000));
        QTest::qWait(300);
        const QImage shot = shown.view.grabWindow();
        EXPECT_TRUE(shot.save(dir + QStringLiteral("/host-screen-%1.png").arg(width)));
        EXPECT_TRUE(shown.warnings.isEmpty()) << shown.warnings.join(QLatin1Char('\n')).toStdString();
        // The code on the screen reads as the payload.
        // One panel shows (beside the settings when wide, under them when narrow).
        QQuickItem *code = nullptr;
        for (QQuickItem *item : shown.view.contentItem()->findChildren<QQuickItem *>(QStringLiteral("hostQrCode")))
            if (item->isVisible()) code = item;
        ASSERT_NE(code, nullptr);
        const QRectF area = code->mapRectToScene(QRectF(0, 0, code->width(), code->height()));
        ASSERT_LT(area.bottom(), shot.height());
        EXPECT_EQ(decodeQr(shot.copy(area.toRect())), service->buildQrPayloadJson()) << width;
    }
}
