// The remote access screen's model and the remote access switch, over the
// settings owner and a real host on 127.0.0.1.
#include "RemoteTestSupport.h"

#include "desktop/homehost/ui/QrCodeItem.h"
#include "l10n/AppLocalizations.h"
#include "remote/QrCodeScanner.h"
#include "remote/RemoteAccessService.h"
#include "remote/screens/RemoteAccessScreenModel.h"
#include "remote/widgets/RemoteAccessSwitchModel.h"
#include "services/http/ServerHttpClient.h"
#include "support/FakeSettingsServices.h"
#include "support/SettingsProviderTestPeer.h"

#include <QPainter>
#include <QSignalSpy>
#include <QTest>

// Joins the host fixture to a settings provider built over fake services and a screen model that
// uses this provider. Tests drive the model, then read the outcome from the model, from the
// provider's settings and from `messages`, which keeps the model's messages in the order they
// came.
class RemoteScreenTest : public RemoteHostFixture
{
protected:
    void SetUp() override
    {
        RemoteHostFixture::SetUp();
        AppLocalizations::instance().applyLocaleSetting(QStringLiteral("en"));
        auto services = fake.make();
        // With these three services emptied, the fakes' versions of them take no part in the
        // tests.
        services.remote.resumeRemoteAccess = {};
        services.remote.restoreLocalProviderUrls = {};
        services.models.loadModelsAfterStartup = {};
        provider = std::make_unique<SettingsProvider>(services);
        provider->setSaveDelay(0);
        // Written straight into the record, past the provider's own setters. Tests expect this
        // address back once the pairing is removed or remote access is switched off.
        SettingsProviderTestPeer::record(*provider).serverUrl = QStringLiteral("http://192.168.1.20:1234");
        model.setSettingsProvider(provider.get());
        QObject::connect(&model, &RemoteAccessScreenModel::message, &model,
                         [this](const QString &text) { messages.append(text); });
    }

    void TearDown() override
    {
        // The model is a member and outlives this method, so it has to let go of the provider
        // before the provider is destroyed.
        model.setSettingsProvider(nullptr);
        provider.reset();
        // Objects given to deleteLater() go only when their delete events are handled. Sending
        // those events here removes such objects while the host of the base fixture still exists.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        RemoteHostFixture::TearDown();
    }

    // Pairs through the model and waits for the outcome. False can mean that the link was refused
    // at once, that nothing finished within 20 seconds, or that the pairing finished without
    // success; `errorText` and `messages` help to tell these apart.
    bool pairWith(const QString &link)
    {
        // The spy must exist before the call, or a signal sent during connectWithUrl would be
        // missed.
        QSignalSpy finished(&model, &RemoteAccessScreenModel::pairingFinished);
        if (!model.connectWithUrl(link)) return false;
        // wait() returns true only for a new signal, so it is skipped when the spy already holds
        // one; otherwise it would run into its timeout.
        if (finished.isEmpty() && !finished.wait(20000)) return false;
        return finished.at(0).at(0).toBool();
    }

    FakeSettingsServices fake;
    std::unique_ptr<SettingsProvider> provider;
    RemoteAccessScreenModel model;
    QStringList messages;
};

TEST(RemoteScreenText, LastConnectedAges)
{
    AppLocalizations::instance().applyLocaleSetting(QStringLiteral("en"));
    const QDateTime now = QDateTime::currentDateTime();
    // Gives the moment that many seconds before `now` as text, the form in which the formatter
    // takes it. Passing the same `now` to both keeps the ages exact however slowly the test runs.
    const auto ago = [&now](qint64 seconds) { return now.addSecs(-seconds).toString(Qt::ISODateWithMs); };
    // Units are rounded down: 303 seconds are 5 minutes, 61 minutes are 1 hour and 25 hours are 1
    // day. Text that is no date gives "Unknown".
    EXPECT_EQ(RemoteAccessScreenModel::formatLastConnected(ago(59), now), QStringLiteral("just now"));
    EXPECT_EQ(RemoteAccessScreenModel::formatLastConnected(ago(5 * 60 + 3), now), QStringLiteral("5m ago"));
    EXPECT_EQ(RemoteAccessScreenModel::formatLastConnected(ago(61 * 60), now), QStringLiteral("1h ago"));
    EXPECT_EQ(RemoteAccessScreenModel::formatLastConnected(ago(25 * 3600), now), QStringLiteral("1d ago"));
    EXPECT_EQ(RemoteAccessScreenModel::formatLastConnected(QStringLiteral("yesterday"), now),
              QStringLiteral("Unknown"));
}

TEST_F(RemoteScreenTest, PairsFromAPastedLinkAndShowsThePath)
{
    EXPECT_FALSE(model.paired());
    EXPECT_EQ(model.statusTitle(), QStringLiteral("Not Connected"));
    EXPECT_EQ(model.scanLabel(), QStringLiteral("Scan QR Code"));

    QSignalSpy syncOffer(&model, &RemoteAccessScreenModel::homeSyncOfferDue);
    // The blanks around the link check that a pasted link is accepted with spaces at both ends.
    ASSERT_TRUE(pairWith(QStringLiteral("  ") + pairingLink(fingerprint) + QStringLiteral("  ")));
    EXPECT_EQ(syncOffer.size(), 1); // the host shares its own runtime: home sync is offered
    EXPECT_TRUE(model.paired());
    EXPECT_TRUE(model.active());
    EXPECT_TRUE(model.pairedHome());
    EXPECT_FALSE(model.busy());
    EXPECT_TRUE(model.latencyKnown());
    EXPECT_TRUE(model.testLabel().startsWith(QStringLiteral("Connected — ")));
    EXPECT_EQ(model.statusTitle(), QStringLiteral("Connected via Parvel Zudu"));
    EXPECT_EQ(model.statusText(), QStringLiteral("Last connected: just now"));
    EXPECT_EQ(model.scanLabel(), QStringLiteral("Re-scan QR Code"));
    EXPECT_TRUE(messages.contains(QStringLiteral("Connected to Parvel Zudu")));
    EXPECT_TRUE(model.showPathLine());
    // The direct path may be found only after the pairing has finished, so it is polled for and
    // its text is read afterwards.
    EXPECT_TRUE(QTest::qWaitFor([this] { return model.pathDirect(); }, 10000));
    EXPECT_EQ(model.pathText(), QStringLiteral("Connected directly over Wi‑Fi"));

    // The reachability card once the host status was read.
    model.refreshReachability();
    // The refresh goes on after the call returns. Waiting for both conditions makes sure that the
    // rows below are read from a finished refresh that found the host.
    EXPECT_TRUE(QTest::qWaitFor([this] { return !model.refreshing() && model.hostOnline(); }, 10000))
        << model.hostSubtitle().toStdString() << " refreshing " << model.refreshing();
    const QVariantList rows = model.reachabilityRows();
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rows.at(0).toMap().value(QStringLiteral("label")), QStringLiteral("Parvel Zudu"));
    // The host's runtime is stopped but starts on the first request: reachable.
    EXPECT_EQ(rows.at(0).toMap().value(QStringLiteral("stateText")), QStringLiteral("Reachable"));
    EXPECT_EQ(rows.at(1).toMap().value(QStringLiteral("label")), QStringLiteral("LM Studio via Zudu"));
    EXPECT_EQ(rows.at(1).toMap().value(QStringLiteral("stateText")), QStringLiteral("Reachable"));
    EXPECT_EQ(rows.at(2).toMap().value(QStringLiteral("stateText")), QStringLiteral("Not running")); // Kokoro

    // The host goes quiet: the test says why, the rows cannot be checked.
    relay.route("*", "/*", FakeHttpServer::Response::withStatus(503));
    // Both ways to the host have to go: the relay now answers 503, the LAN server stops and the
    // direct path is dropped. What is left for the test to report is the relay's 503.
    stopLan();
    HomeLanPath::instance().disable();
    TestUtil::await(model.runTest());
    EXPECT_TRUE(model.errorText().startsWith(QStringLiteral("Can't reach your computer (503)")));
    TestUtil::await(model.runRefresh());
    EXPECT_FALSE(model.hostOnline());
    EXPECT_EQ(model.reachabilityRows().at(0).toMap().value(QStringLiteral("stateText")), QStringLiteral("Can't check"));

    model.unpair();
    // Unpairing also finishes later. Once it has, the server address from SetUp must be in force
    // again.
    EXPECT_TRUE(QTest::qWaitFor([this] { return !model.paired(); }, 5000));
    EXPECT_EQ(provider->settings().serverUrl, QStringLiteral("http://192.168.1.20:1234"));
}

// Without a relay the host's link names its LAN server, whose certificate is
// self-signed: the pairing checks it against the link's pin from the very
// first request, and what follows uses the same pin.
TEST_F(RemoteScreenTest, PairsWithAHostWithoutARelayByTheLinkToItsLanServer)
{
    // This pin does not match the server's certificate, so the pairing must fail and leave no
    // remote address in the settings. The same link with the real pin succeeds below, which shows
    // that the pin made the difference.
    EXPECT_FALSE(pairWith(lanPairingLink(QString(64, QLatin1Char('a')))));
    EXPECT_FALSE(model.paired());
    EXPECT_FALSE(provider->settings().remoteServerUrl);

    ASSERT_TRUE(pairWith(lanPairingLink(fingerprint))) << model.errorText().toStdString();
    EXPECT_TRUE(model.paired());
    EXPECT_TRUE(model.active());
    EXPECT_EQ(provider->settings().remoteServerUrl, lanUrl() + QStringLiteral("/s/") + kSession);
    EXPECT_EQ(provider->settings().remoteLanFingerprint, fingerprint);
    EXPECT_TRUE(messages.contains(QStringLiteral("Connected to Parvel Zudu")));
    // No request reached the relay in either attempt, so both the refusal and the pairing came
    // about over the LAN alone.
    EXPECT_EQ(relay.requestCount(), 0);

    // Any client, whether or not the direct path has been probed yet.
    ServerHttpClient client;
    // This client is new and is handed no pin here. A 200 from a server with a self-signed
    // certificate therefore shows that the stored pin also holds for clients that had no part in
    // the pairing.
    const HttpResponse models =
        TestUtil::await(client.fetch("GET", QUrl(*provider->settings().remoteServerUrl + QStringLiteral("/v1/models")),
                                     RemoteAccessService::hostHeaders(kToken, QStringLiteral("lmStudio")), {}, 15000));
    EXPECT_EQ(models.status, 200) << models.errorString.toStdString();
    EXPECT_EQ(models.body, R"({"data":[{"id":"m1"}]})");
    model.unpair();
    EXPECT_TRUE(QTest::qWaitFor([this] { return !model.paired(); }, 5000));
}

TEST_F(RemoteScreenTest, RefusedLinksAndFailedPairingsChangeNothing)
{
    // A link of the wrong kind is refused within the call, so its message is there without any
    // waiting.
    EXPECT_FALSE(model.connectWithUrl(QStringLiteral("https://example.com/nothing")));
    EXPECT_EQ(
        messages.value(0),
        QStringLiteral("That is not a valid Parvel pairing link. Copy it from Share with phone on your computer."));

    relay.route("*", "/*",
                FakeHttpServer::Response::json(R"({"error":"Invalid or missing authentication token"})", 401));
    // Comparing the whole settings record, not single fields, shows that a failed pairing leaves
    // nothing half written.
    const AppSettings before = provider->settings();
    EXPECT_FALSE(pairWith(pairingLink(fingerprint)));
    EXPECT_EQ(provider->settings(), before);
    EXPECT_EQ(model.errorText(),
              QStringLiteral(
                  "Your computer's pairing changed. Open Share with phone on your computer and scan the new QR code."));
    // The first message is still the one about the invalid link, so this one is looked for at the
    // end.
    EXPECT_TRUE(messages.last().startsWith(QStringLiteral("Failed to connect.")));
    EXPECT_FALSE(model.busy());
}

TEST_F(RemoteScreenTest, AnOlderConnectHostAsksBeforeUsingLmStudio)
{
    // The kind starts as something other than LM Studio, so a switch made before the user agrees
    // would show in the comparison with `before`.
    SettingsProviderTestPeer::record(*provider).activeProviderKind = QStringLiteral("ollama");
    const QString link = pairingLink(fingerprint, QStringLiteral("lmStudio"));
    // The host status must not add the home host's own runtime back.
    relay.route("GET", "/*", FakeHttpServer::Response::json(R"({"ok":true,"backends":["lmStudio"]})"));
    upstream.route("GET", "/api/v1/models", FakeHttpServer::Response::json(R"({"models":[]})"));
    QSignalSpy offered(&model, &RemoteAccessScreenModel::upgradeOffered);
    QSignalSpy finished(&model, &RemoteAccessScreenModel::pairingFinished);
    const AppSettings before = provider->settings();
    ASSERT_TRUE(model.connectWithUrl(link));
    // connectWithUrl has accepted the link, but the pairing now stands still until answerUpgrade
    // is called.
    ASSERT_TRUE(offered.wait(10000));
    EXPECT_EQ(offered.at(0).at(0).toString(), QStringLiteral("Try Parvel Zudu"));
    EXPECT_EQ(offered.at(0).at(3).toString(), QStringLiteral("Use LM Studio"));
    model.answerUpgrade(false);
    // The answer may finish the pairing within the call or later. The size is checked first
    // because wait() does not see a signal that has already come.
    ASSERT_TRUE(finished.size() == 1 || finished.wait(5000));
    EXPECT_FALSE(finished.at(0).at(0).toBool());
    EXPECT_FALSE(model.busy());
    EXPECT_EQ(provider->settings(), before);

    // "Use LM Studio" pairs; a host without its own runtime is not offered home sync.
    QSignalSpy syncOffer(&model, &RemoteAccessScreenModel::homeSyncOfferDue);
    // Both spies are emptied so that the first entry and the size of 1 below belong to the second
    // attempt.
    offered.clear();
    finished.clear();
    ASSERT_TRUE(model.connectWithUrl(link));
    ASSERT_TRUE(offered.wait(10000));
    model.answerUpgrade(true);
    ASSERT_TRUE(finished.size() == 1 || finished.wait(10000));
    EXPECT_TRUE(finished.at(0).at(0).toBool()) << model.errorText().toStdString();
    EXPECT_TRUE(syncOffer.isEmpty());
}

TEST_F(RemoteScreenTest, SwitchTurnsRemoteAccessOffAndOnKeepingThePairing)
{
    RemoteAccessSwitchModel toggle;
    // The switch shares the provider with the screen model, so a pairing made through the model
    // has to show in the switch without a call to it. Being local, the switch is gone before
    // TearDown destroys the provider.
    toggle.setSettingsProvider(provider.get());
    EXPECT_FALSE(toggle.paired()); // no pairing: shown disabled
    ASSERT_TRUE(pairWith(pairingLink(fingerprint)));
    EXPECT_TRUE(toggle.paired());
    EXPECT_TRUE(toggle.on());
    EXPECT_EQ(toggle.subtitle(), QStringLiteral("On: reach your computer from anywhere."));

    QStringList said;
    QObject::connect(&toggle, &RemoteAccessSwitchModel::message, &toggle,
                     [&said](const QString &text) { said.append(text); });
    QSignalSpy done(&toggle, &RemoteAccessSwitchModel::toggleFinished);
    toggle.toggle(false);
    toggle.toggle(true); // ignored while the first runs
    ASSERT_TRUE(done.size() == 1 || done.wait(10000));
    // A second run would need time to finish. Without this pause, a count of 1 might only mean
    // that it had not finished yet.
    QTest::qWait(50);
    EXPECT_EQ(done.size(), 1);
    EXPECT_FALSE(toggle.on());
    EXPECT_TRUE(toggle.paired());
    // Switching off brings back the local address, while the pairing itself stays for switching on
    // again.
    EXPECT_EQ(provider->settings().serverUrl, QStringLiteral("http://192.168.1.20:1234"));
    EXPECT_TRUE(said.isEmpty());

    // The host is asleep: remote access is on anyway, with the reason.
    relay.route("*", "/*", FakeHttpServer::Response::withStatus(502));
    stopLan();
    // runToggle can be awaited, so no spy is needed here. It must succeed with the relay at 502
    // and the LAN server stopped, since being on does not depend on an answer from the host.
    TestUtil::await(toggle.runToggle(true));
    EXPECT_TRUE(toggle.on());
    EXPECT_EQ(said, QStringList{QStringLiteral(
                        "Remote Access is on, but your computer isn't answering. Make sure it's awake and sharing.")});
}

TEST(RemoteScreenScanner, ReadsPairingCodesFromCameraFramesOnly)
{
    const QString link = QStringLiteral("https://relay.example/s/abc#t=token&ek=key");
    // A camera frame: the code small, off centre and turned, on a grey scene.
    QImage frame(640, 480, QImage::Format_RGB32);
    frame.fill(QColor(120, 120, 120));
    {
        // The painter lives in a block of its own, so that painting has ended before the frame is
        // read.
        QPainter painter(&frame);
        // The origin is moved first and turned second, so the code reaches left and down from
        // (300, 120). Its point (10, 20), for example, lands at (280, 130).
        painter.translate(300, 120);
        painter.rotate(90);
        painter.drawImage(0, 0, QrCodeItem::render(link, 5));
    }
    EXPECT_EQ(QrCodeScanner::decodeQr(frame), link);
    EXPECT_EQ(QrCodeScanner::decodeQr(frame.convertToFormat(QImage::Format_Grayscale8)), link);
    QImage blank(320, 240, QImage::Format_RGB32);
    blank.fill(Qt::white);
    EXPECT_FALSE(QrCodeScanner::decodeQr(blank));
    // A null image has no pixels at all and must give no result, just like a blank one.
    EXPECT_FALSE(QrCodeScanner::decodeQr(QImage()));

    // Fed frames are decoded off the interface thread, one at a time.
    QrCodeScanner scanner;
    QSignalSpy detected(&scanner, &QrCodeScanner::detected);
    scanner.feedFrame(blank);
    // The flag is already set when feedFrame returns, which is what makes the next frame count as
    // one too many.
    EXPECT_TRUE(scanner.isDecoding());
    scanner.feedFrame(frame); // skipped: the blank one is still decoded
    ASSERT_TRUE(QTest::qWaitFor([&scanner] { return !scanner.isDecoding(); }, 10000));
    // The skipped frame holds a readable code, so no detection here shows that it was dropped and
    // not queued. The same frame is detected below once the scanner is idle.
    EXPECT_EQ(detected.size(), 0);
    EXPECT_EQ(scanner.lastFrame(), frame) << "shown even when skipped";
    scanner.feedFrame(frame);
    ASSERT_TRUE(detected.wait(10000));
    EXPECT_EQ(detected[0][0].toString(), link);

    // A camera that is not there does not start, and says which.
    scanner.setCameraId(QStringLiteral("no-such-camera"));
    EXPECT_FALSE(scanner.start());
    EXPECT_EQ(scanner.errorCode(), QStringLiteral("camera not found"));
    EXPECT_FALSE(scanner.isActive());
}

TEST_F(RemoteScreenTest, TheScannerSaysWhenNoCameraCanStartAndPairsOnceFromTwoCodes)
{
    if (QrCodeScanner::hasCamera()) GTEST_SKIP() << "this machine has a camera";
    model.startScan();
    ASSERT_TRUE(QTest::qWaitFor([this] { return model.scanning(); }, 5000));
    // Scanning stays on although no camera started: the scanner remains open to show the reason,
    // which goes to scannerError and not to `messages`.
    EXPECT_EQ(model.scannerError(),
              QStringLiteral("No camera found. Connect a camera, then try again.\n\n(no camera)"));
    EXPECT_TRUE(messages.isEmpty());
    model.stopScan();
    EXPECT_FALSE(model.scanning());
    EXPECT_TRUE(model.scannerError().isEmpty());

    // Detections while scanning: a code that is no pairing link is passed
    // over; two pairing codes in quick succession pair once.
    model.startScan();
    ASSERT_TRUE(model.scanning());
    QSignalSpy finished(&model, &RemoteAccessScreenModel::pairingFinished);
    // The signal is sent by hand on the model's own scanner, so this part needs neither a camera
    // nor a decoded frame.
    Q_EMIT model.qrScanner().detected(QStringLiteral("https://example.com/menu"));
    EXPECT_TRUE(model.scanning());
    EXPECT_FALSE(model.busy());
    Q_EMIT model.qrScanner().detected(pairingLink(fingerprint));
    // Sent before the event loop runs again, while the first pairing is still under way. The first
    // code has to close the scanner for this one to be passed over.
    Q_EMIT model.qrScanner().detected(pairingLink(fingerprint));
    EXPECT_FALSE(model.scanning());
    ASSERT_TRUE(finished.wait(20000));
    // Leaves time for a second pairing to show itself before the signals are counted.
    QTest::qWait(100);
    EXPECT_EQ(finished.size(), 1);
    EXPECT_TRUE(finished[0][0].toBool());
    EXPECT_TRUE(model.paired());

    // Once the scanner is closed, detections do nothing.
    Q_EMIT model.qrScanner().detected(pairingLink(fingerprint));
    QTest::qWait(100);
    EXPECT_EQ(finished.size(), 1);
}
