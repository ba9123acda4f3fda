// The home host service: the session credentials and where they are kept,
// sharing on and off (and back on after a restart), the tray and sleep calls
// it makes, the endpoints, the pairing documents, the probes and the service
// list, and phones served over the LAN server it starts.
#include "HostServiceFixture.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTcpServer>

// Loading with sharing off creates no credentials; the first switch-on does, and switching off
// leaves them in place. The test walks off, on, off, on, and compares the credentials of the first
// and second switch-on.
TEST_F(HostServiceTest, TheFirstSwitchOnCreatesTheCredentialsAndLaterOnesKeepThem)
{
    DesktopHostService &host = make();
    load();
    EXPECT_FALSE(host.enabled());
    EXPECT_FALSE(host.sessionId());
    TestUtil::await(host.setEnabled(true));
    ASSERT_TRUE(host.enabled());
    // The lengths are in hex digits: 32, 48 and 64 of them hold 16, 24 and 32 bytes. isLowerHex
    // also fails on a missing value and on upper-case digits.
    EXPECT_TRUE(isLowerHex(host.sessionId(), 32)) << host.sessionId().value_or(QString()).toStdString();
    EXPECT_TRUE(isLowerHex(host.authToken(), 48));
    EXPECT_TRUE(isLowerHex(host.encryptionKey(), 64));
    // make_tuple copies the three values, so the comparison after the next switch-on is with the
    // old credentials and not with whatever the service holds by then.
    const auto first = std::make_tuple(host.sessionId(), host.authToken(), host.encryptionKey());
    EXPECT_EQ(stored("desktop_host_session_id"), host.sessionId());
    EXPECT_EQ(stored("desktop_host_auth_token"), host.authToken());
    EXPECT_EQ(stored("desktop_host_encryption_key"), host.encryptionKey());

    // Switching off empties what describes the running LAN server (its addresses and status line)
    // but must leave the credentials alone, or every paired phone would have to pair again.
    TestUtil::await(host.setEnabled(false));
    EXPECT_EQ(host.statusMessage(), QStringLiteral("Host sharing is off."));
    EXPECT_TRUE(host.lanUrls().isEmpty());
    EXPECT_FALSE(host.lanStatusLine());
    TestUtil::await(host.setEnabled(true));
    EXPECT_EQ(std::make_tuple(host.sessionId(), host.authToken(), host.encryptionKey()), first);

    // No value of the session is in a file the app wrote.
    const QByteArray preferences = fileBytes(prefs->filePath());
    // This key has to be found first: fileBytes gives an empty array for a file it can't open, and
    // the checks for absent secrets below would then pass without having looked at anything.
    EXPECT_TRUE(preferences.contains("desktop_host_sharing_enabled"));
    for (const std::optional<QString> &secret : {host.sessionId(), host.authToken(), host.encryptionKey()})
        EXPECT_FALSE(preferences.contains(secret->toLatin1()));
}

// Credentials may lie in three preference keys or in a JSON file in the support folder. Usable
// ones are taken over into the secure store. Either way the plain copies are gone after a load,
// and that includes a file that held nothing usable.
TEST_F(HostServiceTest, PlainCopiesOfAnOlderBuildMoveToTheSecureStoreAndAreDeleted)
{
    // The three values have the lengths of real credentials and a different letter each, so a
    // token taken for a key, or any one of them left behind in a file, shows up.
    const QString sid(32, QLatin1Char('a'));
    const QString token(48, QLatin1Char('b'));
    const QString key(64, QLatin1Char('c'));
    struct Case {
        const char *name;
        bool inPrefs;
        QByteArray file;
        bool expectFound;
    };
    const QByteArray goodFile =
        QStringLiteral(R"({"session_id":"%1","auth_token":"%2","encryption_key":"%3"})").arg(sid, token, key).toUtf8();
    // An empty `file` means that no session file is written for the case, so the first case reads
    // from the preferences alone. The last three give a file that can't yield a session: the wrong
    // JSON type, empty members, and no JSON at all.
    const QList<Case> cases{
        {"preferences", true, {}, true},
        {"file", false, goodFile, true},
        {"file that is a list", false, "[1,2]", false},
        {"file with empty members", false, R"({"session_id":"","auth_token":"","encryption_key":""})", false},
        {"file that is not JSON", false, "session", false},
    };
    // make() passes this same folder as the service's supportDir, which is where the service looks
    // for the file.
    const QString sessionFile = QDir(root.path()).filePath(QStringLiteral("desktop_host_session.json"));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Tray calls of the previous round are answered on the event loop, so they get a moment
        // before their service is destroyed.
        QTest::qWait(50);
        service.reset();
        secrets = std::make_unique<SecretStore>(std::make_unique<InMemorySecureStore>());
        // The old file goes before new preferences are opened on the same path; otherwise the
        // values of the previous case could be read back from it.
        QFile::remove(prefs->filePath());
        prefs = std::make_unique<Preferences>(QDir(root.path()).filePath(QStringLiteral("host-prefs.json")));
        // Sharing is stored as off because an absent switch together with credentials turns
        // sharing on during the load, and this test is about the move alone.
        prefs->setBool(QStringLiteral("desktop_host_sharing_enabled"), false);
        if (c.inPrefs) {
            prefs->setString(QStringLiteral("desktop_host_session_id"), sid);
            prefs->setString(QStringLiteral("desktop_host_auth_token"), token);
            prefs->setString(QStringLiteral("desktop_host_encryption_key"), key);
        }
        QFile::remove(sessionFile);
        if (!c.file.isEmpty()) {
            QFile file(sessionFile);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(c.file);
        }
        DesktopHostService &host = make();
        load();
        EXPECT_EQ(host.sessionId().has_value(), c.expectFound);
        if (c.expectFound) {
            EXPECT_EQ(host.sessionId(), sid);
            EXPECT_EQ(host.authToken(), token);
            EXPECT_EQ(host.encryptionKey(), key);
            // stored() asks the secure store, so this shows that the value was written there and
            // isn't just held in the service's memory.
            EXPECT_EQ(stored("desktop_host_auth_token"), token);
        }
        // Expected in every round, also where the file was unusable and no session came out of it.
        EXPECT_FALSE(QFile::exists(sessionFile));
        EXPECT_FALSE(prefs->contains(QStringLiteral("desktop_host_auth_token")));
        // The key being gone from the preferences object is one thing, the bytes on disk another:
        // the file is read raw so that a value left under any key would be found.
        const QByteArray written = fileBytes(prefs->filePath());
        EXPECT_FALSE(written.contains(sid.toLatin1()) || written.contains(token.toLatin1()) ||
                     written.contains(key.toLatin1()));
        settle();
    }
}

// A stored switch decides by itself, whether or not credentials exist. Only when it was never
// stored do the credentials decide: having them means that sharing was in use, so it comes back
// on.
TEST_F(HostServiceTest, SharingComesBackAfterARestartWhenItWasOnOrNeverStored)
{
    struct Case {
        const char *name;
        std::optional<bool> preference;
        bool credentials;
        bool expectOn;
    };
    const QList<Case> cases{{"absent with credentials", std::nullopt, true, true},
                            {"absent without credentials", std::nullopt, false, false},
                            {"stored off with credentials", false, true, false},
                            {"stored on without credentials", true, false, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A case that ended with sharing on leaves a running service. It is switched off while it
        // still exists, in the same order as TearDown does it.
        if (service && service->enabled()) TestUtil::await(service->setEnabled(false));
        QTest::qWait(50);
        service.reset();
        secrets = std::make_unique<SecretStore>(std::make_unique<InMemorySecureStore>());
        prefs->remove(QStringLiteral("desktop_host_sharing_enabled"));
        if (c.preference) prefs->setBool(QStringLiteral("desktop_host_sharing_enabled"), *c.preference);
        if (c.credentials) {
            // These are the keys that the service itself uses in the secure store. Each value is
            // made of one repeated digit, which is valid lower-case hex of the right length and
            // easy to tell from a generated one.
            TestUtil::await(
                secrets->saveString(*prefs, QStringLiteral("desktop_host_session_id"), QString(32, QLatin1Char('1'))));
            TestUtil::await(
                secrets->saveString(*prefs, QStringLiteral("desktop_host_auth_token"), QString(48, QLatin1Char('2'))));
            TestUtil::await(secrets->saveString(*prefs, QStringLiteral("desktop_host_encryption_key"),
                                                QString(64, QLatin1Char('3'))));
        }
        DesktopHostService &host = make();
        load();
        if (c.expectOn) {
            // The end of load() need not be the end of the switch-on, so the test waits for both
            // the switch and the listening LAN server.
            ASSERT_TRUE(QTest::qWaitFor([&host] { return host.enabled() && host.isLanListening(); }, 20000));
            if (c.credentials) {
                // A token of 48 twos proves that the saved credentials were taken over; a service
                // that made new ones would be on as well.
                EXPECT_EQ(host.authToken(), QString(48, QLatin1Char('2')));
            }
        } else {
            // Nothing signals that sharing stays off, so a late switch-on gets 50 ms to show
            // itself before the check.
            QTest::qWait(50);
            EXPECT_FALSE(host.enabled());
        }
        settle();
    }
}

// What the tray is told depends on two settings together: sleep is prevented while keep-awake and
// sharing are both on, and a message goes out when that combined state changes, not at each setter
// call.
TEST_F(HostServiceTest, PreventSleepIsSentOnlyOnChangeAndTheTrayFollowsSharing)
{
    DesktopHostService &host = make();
    load();
    TestUtil::await(host.setKeepAwake(true));
    EXPECT_TRUE(trayHost->argsOf(QStringLiteral("setPreventSleep")).isEmpty()) << "nothing while sharing is off";

    TestUtil::await(host.setEnabled(true));
    // Tray calls travel over the channel on the event loop; without this pause the recording host
    // might not have seen them yet.
    QTest::qWait(20);
    QList<QVariantMap> sleep = trayHost->argsOf(QStringLiteral("setPreventSleep"));
    ASSERT_EQ(sleep.size(), 1);
    EXPECT_EQ(sleep[0].value(QStringLiteral("enabled")), true);
    EXPECT_EQ(sleep[0].value(QStringLiteral("reason")), QStringLiteral("Parvel is sharing models with your phone"));
    // value(0) gives an empty map when no such call was recorded, so a missing call fails the
    // comparison instead of reading past the end of the list.
    EXPECT_EQ(trayHost->argsOf(QStringLiteral("setKeepAlive")).value(0).value(QStringLiteral("enabled")), true);
    // No relay runs: a listening LAN server is what phones reach.
    const QVariantMap status = trayHost->argsOf(QStringLiteral("setStatus")).last();
    EXPECT_EQ(status.value(QStringLiteral("sharing")), true);
    EXPECT_EQ(status.value(QStringLiteral("connected")), true);
    EXPECT_EQ(status.value(QStringLiteral("usbConnected")), false);
    EXPECT_EQ(status.value(QStringLiteral("tooltip")), QStringLiteral("Parvel Zudu — Sharing with phone"));
    EXPECT_EQ(host.statusMessage(),
              QStringLiteral("No relay configured — phones on the same network connect directly"));

    // Setting the same value again sends nothing. Switching sharing off then sends the second
    // message, with false, although keep-awake itself is still on. That makes two messages in all:
    // one on, one off.
    TestUtil::await(host.setKeepAwake(true));
    TestUtil::await(host.setEnabled(false));
    QTest::qWait(20);
    sleep = trayHost->argsOf(QStringLiteral("setPreventSleep"));
    ASSERT_EQ(sleep.size(), 2);
    EXPECT_EQ(sleep[1].value(QStringLiteral("enabled")), false);
    EXPECT_EQ(trayHost->argsOf(QStringLiteral("setStatus")).last().value(QStringLiteral("tooltip")),
              QStringLiteral("Parvel Zudu"));
    TestUtil::await(host.setKeepAwake(false));
    TestUtil::await(host.setKeepAwake(true));
    EXPECT_EQ(trayHost->argsOf(QStringLiteral("setPreventSleep")).size(), 2);
}

TEST_F(HostServiceTest, LoginItemStatusComesFromTheHostAndNullMeansUnsupported)
{
    DesktopHostService &host = make();
    // A null answer is how a host says that it has no login items. It replaces the recording
    // host's usual "notRegistered" before load(), so that the service's question meets it.
    trayHost->loginStatus = QVariant();
    load();
    QTest::qWait(20);
    EXPECT_EQ(host.launchAtLoginState(), QStringLiteral("unsupported"));
    EXPECT_FALSE(host.launchAtLoginSupported());
    trayHost->loginStatus = QStringLiteral("enabled");
    // The recording host answers this call with loginStatus whatever was asked for, so the state
    // checked next is the host's answer and not an echo of the argument.
    TestUtil::await(host.setLaunchAtLogin(true));
    EXPECT_EQ(host.launchAtLoginState(), QStringLiteral("enabled"));
    EXPECT_TRUE(host.launchAtLogin());
    EXPECT_EQ(trayHost->argsOf(QStringLiteral("setLaunchAtLogin")).value(0).value(QStringLiteral("enabled")), true);
}

TEST_F(HostServiceTest, ImageServerAddressesReadHostAndPort)
{
    DesktopHostService &host = make();
    load();
    struct Case {
        const char *text;
        QString host;
        int port;
    };
    for (const Case &c : {Case{"", QString(), 7860}, Case{"192.168.1.5", QStringLiteral("192.168.1.5"), 7860},
                          Case{"http://192.168.1.5:7861/", QStringLiteral("192.168.1.5"), 7861},
                          Case{"  gpu-box:9000 ", QStringLiteral("gpu-box"), 9000}, Case{"http://", QString(), 7860}}) {
        SCOPED_TRACE(c.text);
        TestUtil::await(host.setA1111Url(QString::fromLatin1(c.text)));
        EXPECT_EQ(host.a1111Host(), c.host);
        EXPECT_EQ(host.a1111Port(), c.port);
    }
    TestUtil::await(host.setA1111Url(QStringLiteral("10.0.0.2:7000")));
    EXPECT_EQ(prefs->getString(QStringLiteral("desktop_host_a1111_host")), QStringLiteral("10.0.0.2"));
    EXPECT_EQ(prefs->getInt(QStringLiteral("desktop_host_a1111_port")), 7000);

    // The settings' image server fills only an empty address.
    AppSettings settings;
    settings.imageGenProvider = QStringLiteral("comfyui");
    settings.imageGenServerUrl = QStringLiteral("http://10.0.0.9");
    settings.voiceRemoteKokoroUrl = QStringLiteral("http://10.0.0.7:9100");
    // The settings name a ComfyUI server, but an AUTOMATIC1111 address is already set, so the
    // image address is not taken over. The speech server's address has no such condition here and
    // is taken over in the same call.
    host.syncFromAppSettings(settings);
    EXPECT_EQ(host.a1111Url(), QStringLiteral("http://10.0.0.2:7000"));
    EXPECT_EQ(host.comfyUiUrl(), QString());
    EXPECT_EQ(host.kokoroUrl(), QStringLiteral("http://10.0.0.7:9100"));
    TestUtil::await(host.setA1111Url(QString()));
    host.syncFromAppSettings(settings);
    EXPECT_EQ(host.comfyUiUrl(), QStringLiteral("http://10.0.0.9:8188"));
    settle();
}

TEST_F(HostServiceTest, FormEncodingKeepsOnlyUnreservedCharacters)
{
    // A space becomes a plus sign, so a real plus must become %2B or it would be read back as a
    // space. Other characters are written as the upper-case hex of their UTF-8 bytes: é is two
    // bytes, C3 and A9, hence %C3%A9.
    const QList<std::pair<QString, QString>> cases{
        {QStringLiteral("abcXYZ019-._~"), QStringLiteral("abcXYZ019-._~")},
        {QStringLiteral("a b"), QStringLiteral("a+b")},
        {QStringLiteral("https://192.168.1.5:8743,x"), QStringLiteral("https%3A%2F%2F192.168.1.5%3A8743%2Cx")},
        {QStringLiteral("é"), QStringLiteral("%C3%A9")},
        {QStringLiteral("+&="), QStringLiteral("%2B%26%3D")},
    };
    for (const auto &[text, encoded] : cases)
        EXPECT_EQ(DesktopHostService::formEncode(text), encoded) << text.toStdString();
}

TEST_F(HostServiceTest, PairingDocumentsFollowTheSession)
{
    DesktopHostService &host = make();
    load();
    // Before the first switch-on there is nothing to pair with.
    nlohmann::ordered_json payload = host.buildQrPayload();
    // These four members are present but empty, while "lan" is left out. On this non-const object
    // a missing member would read as null, which differs from "", so the checks tell the two
    // apart.
    EXPECT_EQ(payload["url"], "");
    EXPECT_EQ(payload["tunnelUrl"], "");
    EXPECT_EQ(payload["token"], "");
    EXPECT_EQ(payload["ek"], "");
    EXPECT_FALSE(payload.contains("lan"));
    EXPECT_FALSE(host.pairingUrl());

    TestUtil::await(host.setKokoroEnabled(false));
    // The built-in engine and LM Studio are advertised unless switched off, Ollama only when
    // switched on. This call is what makes the expected list three names long.
    TestUtil::await(host.setAdvertiseOllama(true));
    TestUtil::await(host.setEnabled(true));
    ASSERT_TRUE(host.isLanListening());
    // The address comes from the fixture's interface list, not from the socket, which is bound to
    // 127.0.0.1. Phones must be given the network address.
    const QString lanUrl = QStringLiteral("https://192.168.1.5:%1").arg(*lan->port());
    const QString fingerprint = lan->identity()->fingerprint;
    const QString phone = lanUrl + QStringLiteral("/s/") + *host.sessionId();
    EXPECT_EQ(host.phoneUrl(), phone);

    // The text is compared as a whole, so the order of the members counts too; ordered_json keeps
    // them as they were inserted. With no relay, url and tunnelUrl are both the LAN address with
    // the session path, whereas "lan" holds the bare address.
    const QString expected =
        QStringLiteral(
            R"({"v":5,"url":"%1","tunnelUrl":"%1","token":"%2","ek":"%3","connectVersion":"2.1.0",)"
            R"("capabilities":["cancel","utf8Stream","modelSwitch","syncManifest"],"minAppVersion":"1.8.0",)"
            R"("backends":["parvelDesktop","lmStudio","ollama"],"host":"parvelDesktop","builtinReady":false,)"
            R"("imageReady":false,"kokoroReady":false,"platform":"linux","lan":["%4"],"lanFingerprint":"%5"})")
            .arg(phone, *host.authToken(), *host.encryptionKey(), lanUrl, fingerprint);
    EXPECT_EQ(host.buildQrPayloadJson(), expected);

    // Written out by hand instead of calling formEncode, so the expected link doesn't depend on
    // the function that builds the real one.
    const QString encodedLan = QStringLiteral("https%3A%2F%2F192.168.1.5%3A") + QString::number(*lan->port());
    // Token and key stand after the #, in the part of a URL that an HTTP client keeps to itself
    // and doesn't send in its request. The commas of the back-end list are encoded as %2C.
    EXPECT_EQ(host.pairingUrl(),
              phone + QStringLiteral("#t=") + *host.authToken() + QStringLiteral("&ek=") + *host.encryptionKey() +
                  QStringLiteral("&b=parvelDesktop%2ClmStudio%2Collama&platform=linux&hv=2.1.0&lan=") + encodedLan +
                  QStringLiteral("&lfp=") + DesktopHostService::formEncode(fingerprint));

    // Nothing advertised and the speech server shared.
    TestUtil::await(host.setAdvertiseBuiltin(false));
    TestUtil::await(host.setAdvertiseLmStudio(false));
    TestUtil::await(host.setAdvertiseOllama(false));
    TestUtil::await(host.setKokoroEnabled(true));
    payload = host.buildQrPayload();
    EXPECT_TRUE(payload["backends"].empty());
    EXPECT_EQ(payload["kokoroReady"], true);
    // The two documents differ for an empty list: the JSON keeps "backends" as an empty array, the
    // link drops the b parameter altogether.
    EXPECT_FALSE(host.pairingUrl()->contains(QStringLiteral("&b=")));
    EXPECT_TRUE(host.pairingUrl()->contains(QStringLiteral("&kokoro=1&platform=linux")));
    settle();
    // A stopped speech server that is shared still reads as reachable in the
    // host status, although its row (and the map the status starts from)
    // says it is not running.
    EXPECT_EQ(host._reachableMap().value(QStringLiteral("kokoro")), false);
    const nlohmann::ordered_json status =
        DesktopRequestProxy::hostStatusPayload(host._currentBackends(), runtime->isRunning());
    EXPECT_EQ(status["kokoroReady"], true);
    EXPECT_EQ(status["reachable"]["kokoro"], true);
    EXPECT_EQ(status["reachable"].size(), 8u);
}

TEST_F(HostServiceTest, ServiceListHasEightRowsInOrder)
{
    // These three are on by default, so they are stored as off before the service loads. The other
    // rows are off by themselves, the image server because it has no address. With nothing to
    // check, no port check may run.
    prefs->setBool(QStringLiteral("desktop_host_adv_builtin"), false);
    prefs->setBool(QStringLiteral("desktop_host_adv_lmstudio"), false);
    prefs->setBool(QStringLiteral("desktop_host_kokoro_enabled"), false);
    DesktopHostService &host = make();
    load();
    settle();
    QStringList ids;
    for (const DesktopServiceStatus &row : host.services()) {
        ids.append(row.id);
        EXPECT_EQ(row.state, DesktopServiceState::disabled) << row.id.toStdString();
    }
    // The order is part of the contract: tests here pick rows by position, with 0 the built-in
    // engine, 1 LM Studio, 6 the image server and 7 the speech server.
    EXPECT_EQ(ids, (QStringList{u"builtin"_s, u"lmStudio"_s, u"ollama"_s, u"omlx"_s, u"jan"_s, u"unsloth"_s,
                                u"imageGen"_s, u"kokoro"_s}));
    EXPECT_EQ(host.services()[6].detail, QStringLiteral("No image server set"));
    EXPECT_EQ(portChecks, 0);

    // ComfyUI wins over AUTOMATIC1111, and only its check counts.
    openPorts << QStringLiteral("10.0.0.2:7860");
    TestUtil::await(host.setA1111Url(QStringLiteral("10.0.0.2")));
    settle();
    EXPECT_EQ(host.services()[6].label, QStringLiteral("AUTOMATIC1111 / Forge"));
    EXPECT_EQ(host.services()[6].state, DesktopServiceState::online);
    TestUtil::await(host.setComfyUiUrl(QStringLiteral("10.0.0.3")));
    settle();
    EXPECT_EQ(host.services()[6].label, QStringLiteral("ComfyUI"));
    EXPECT_EQ(host.services()[6].detail, QStringLiteral("http://10.0.0.3:8188"));
    EXPECT_EQ(host.services()[6].state, DesktopServiceState::offline);

    // A network back-end reads online when its port answers.
    openPorts << QStringLiteral("127.0.0.1:%1").arg(lmStudio.port());
    TestUtil::await(host.setAdvertiseLmStudio(true));
    settle();
    EXPECT_EQ(host.services()[1].state, DesktopServiceState::online);
    // The detail shows the usual address of LM Studio, while the check that made the row online
    // went to the fake server's port on 127.0.0.1.
    EXPECT_EQ(host.services()[1].detail, QStringLiteral("localhost:1234"));
    EXPECT_EQ(host._reachableMap().value(QStringLiteral("lmStudio")), true);
    EXPECT_EQ(host._reachableMap().value(QStringLiteral("ollama")), false);
}

TEST_F(HostServiceTest, ProbesDuringAProbeCollapseIntoOneMore)
{
    DesktopHostService &host = make();
    load();
    settle();
    // Each check now takes 100 ms, which keeps the first probe running while the next two calls
    // arrive. The counter is reset after settle(), so the probe of the load isn't counted.
    checkDelayMs = 100;
    portChecks = 0;
    host.probeServices();
    EXPECT_TRUE(host.isProbing());
    // The row already reads as checking when the call returns, before the event loop has run.
    EXPECT_EQ(host.services()[1].state, DesktopServiceState::checking);
    // Both calls fall into the running probe and are merged into one follow-up. Three calls thus
    // give two probes: dropping the late ones would give one check, queueing each would give
    // three.
    host.probeServices();
    host.probeServices();
    settle();
    // LM Studio's port is checked once per probe (the speech server is asked
    // for its health instead).
    EXPECT_EQ(portChecks, 2);
}

TEST_F(HostServiceTest, TheBuiltInRowSaysWhetherItCanStart)
{
    QTemporaryDir models;
    const QString folder = QDir(models.path()).filePath(QStringLiteral("qwen"));
    QDir().mkpath(folder);
    // The projector sorts before the model by name, so taking the first .gguf file in the folder
    // would pick the wrong one. Empty files will do, as the choice doesn't need their content.
    for (const char *name : {"mmproj-qwen-f16.gguf", "qwen-q4.gguf"}) {
        QFile file(QDir(folder).filePath(QLatin1String(name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    EXPECT_EQ(DesktopHostService::_ggufPathFromEntry(folder), QDir(folder).filePath(QStringLiteral("qwen-q4.gguf")));
    QFile::remove(QDir(folder).filePath(QStringLiteral("qwen-q4.gguf")));
    EXPECT_FALSE(DesktopHostService::_ggufPathFromEntry(folder)) << "a projector alone is no model";
    // A path that is itself a model file is returned unchanged. The extension matches in any case,
    // and the file need not exist.
    EXPECT_EQ(DesktopHostService::_ggufPathFromEntry(QStringLiteral("/m/A.GGUF")), QStringLiteral("/m/A.GGUF"));
    EXPECT_FALSE(DesktopHostService::_ggufPathFromEntry(std::nullopt));

    DesktopHostService &host = make();
    load();
    settle();
    // This is a copy of the row, so it doesn't follow later probes and has to be read again after
    // the model is added.
    DesktopServiceStatus row = host.services()[0];
    EXPECT_EQ(row.state, DesktopServiceState::offline);
    EXPECT_TRUE(row.needsModel);
    EXPECT_EQ(row.detail, QStringLiteral("Download a model to share"));
    EXPECT_EQ(host._reachableMap().value(QStringLiteral("parvelDesktop")), false);

    LocalModelEntry entry;
    entry.info.id = QStringLiteral("qwen");
    entry.info.engine = LocalEngine::fllama;
    entry.status = LocalModelStatus::ready;
    entry.localPath = QDir(models.path()).filePath(QStringLiteral("model.gguf"));
    // SetUp left the runtime without a binary. One is given before the model entry appears, so
    // that both are in place when the service looks again.
    runtime->setBinaryPathForTesting(QStringLiteral("/bin/true"));
    // No probe is asked for here: the service has to notice the changed list by itself. The list
    // is shared by the whole process, which is why TearDown empties it.
    LocalModelDownloadService::instance().setEntriesForTesting({entry});
    settle();
    ASSERT_TRUE(QTest::qWaitFor([&host] { return host.builtinModelAvailable(); }, 5000));
    settle();
    row = host.services()[0];
    EXPECT_EQ(row.state, DesktopServiceState::offline);
    EXPECT_FALSE(row.needsModel);
    EXPECT_TRUE(row.startsOnDemand);
    EXPECT_EQ(row.detail, QStringLiteral("Starts automatically on first request"));
    // The row is offline because nothing runs, yet phones are told the engine is reachable, since
    // their first request starts it.
    EXPECT_EQ(host._reachableMap().value(QStringLiteral("parvelDesktop")), true);
    EXPECT_EQ(TestUtil::await(host.listBuiltinModelPaths()), QStringList{*entry.localPath});
}

TEST_F(HostServiceTest, APinnedPhoneListsModelsAndANewSessionCutsItOff)
{
    lmStudio.route("GET", "/v1/models", FakeHttpServer::Response::json(R"({"data":[{"id":"qwen"}]})"));
    DesktopHostService &host = make();
    load();
    TestUtil::await(host.setEnabled(true));
    ASSERT_TRUE(host.isLanListening());
    const QString pin = *host.lanFingerprint();
    const auto get = [&](const QString &token, const QString &pinned) {
        return lanPhoneGet(QStringLiteral("/v1/models"), token, pinned);
    };
    // Copied before the rotation, which replaces the token in the service.
    const QString oldToken = *host.authToken();
    const auto ok = get(oldToken, pin);
    EXPECT_EQ(ok.status, 200);
    EXPECT_EQ(ok.body, R"({"data":[{"id":"qwen"}]})");
    ASSERT_EQ(lmStudio.requestCount(), 1);
    EXPECT_EQ(lmStudio.lastRequest().path, QStringLiteral("/v1/models"));
    // The token is between the phone and this host; it must not be passed on to the back-end.
    EXPECT_FALSE(lmStudio.lastRequest().hasHeader("x-parvel-token"));

    TestUtil::await(host.rotateSession());
    ASSERT_TRUE(host.isLanListening());
    EXPECT_NE(*host.authToken(), oldToken);
    const QString newPin = *host.lanFingerprint();
    EXPECT_NE(newPin, pin) << "a new session has a new certificate";
    EXPECT_EQ(get(oldToken, pin).status, 0) << "the old pin no longer matches";
    // lanPhoneGet takes the session id from the service, so this request has the new path and the
    // new pin. The token is the one old part left, and it alone causes the 401.
    const auto refused = get(oldToken, newPin);
    EXPECT_EQ(refused.status, 401);
    EXPECT_EQ(refused.body, R"({"error":"Invalid or missing authentication token"})");
    // Still one: neither the failed handshake nor the refused request got through to LM Studio.
    EXPECT_EQ(lmStudio.requestCount(), 1);
    EXPECT_EQ(get(*host.authToken(), newPin).status, 200);
    EXPECT_EQ(lmStudio.requestCount(), 2);
}

TEST_F(HostServiceTest, AWakeReconnectsOnceAndAPlainResumeTouchesNothingElse)
{
    DesktopHostService &host = make();
    // The pause between a wake and its reconnect. At 200 ms it is long enough for the second wake
    // below to fall into it and short enough for a test.
    host.setWakeDelayForTesting(200);
    load();
    TestUtil::await(host.setEnabled(true));
    settle();
    const int before = portChecks;
    // A resume without a stay in the background checks no service again.
    TestUtil::await(host.onAppResumed(false));
    settle();
    EXPECT_EQ(portChecks, before);

    // Two wakes within the first one's pause: one probe (one port check, of
    // LM Studio; the speech server is asked for its health instead).
    bool first = false;
    bool second = false;
    // The host and the flag are passed as parameters, not captured: parameters are copied into the
    // coroutine's frame, while captures would live in the temporary lambda, which is gone after
    // this statement. The task starts at once and runs on although nobody keeps it.
    [](DesktopHostService *h, bool *done) -> QCoro::Task<void> {
        co_await h->onSystemWake();
        *done = true;
    }(&host, &first);
    [](DesktopHostService *h, bool *done) -> QCoro::Task<void> {
        co_await h->onSystemWake();
        *done = true;
    }(&host, &second);
    // Both calls must finish, including the one that is merged into the other; a caller waiting on
    // it would otherwise hang.
    ASSERT_TRUE(QTest::qWaitFor([&] { return first && second; }, 10000));
    settle();
    EXPECT_EQ(portChecks, before + 1);
}

// The speech-server row is "Connected" only when a speech server answers on
// its port (its health route), not for any program that listens there, and
// "Ready" only while it can still start: sharing is off and a voice pack is
// there. Phones are told the same.
TEST_F(HostServiceTest, TheSpeechServerRowTellsASpeechServerFromAnotherProgram)
{
    FakeHttpServer speech;
    ASSERT_TRUE(speech.listen());
    speech.route("GET", "/tts/health",
                 FakeHttpServer::Response::json(R"({"status":"ok","service":"kokoro-tts","engineReady":true})"));
    FakeHttpServer webServer; // answers 404 to everything
    ASSERT_TRUE(webServer.listen());
    FakeHttpServer plainOk;
    ASSERT_TRUE(plainOk.listen());
    // Status 200 on any path, health route included, so the row can't go by the status alone and
    // must look at what the answer says.
    plainOk.route("GET", "*", FakeHttpServer::Response::text("OK"));
    QTcpServer silent; // accepts, and says nothing
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));

    DesktopHostService &host = make();
    load();
    // Sharing on: this computer's own speech server cannot start (no voice pack).
    TestUtil::await(host.setEnabled(true));
    struct Case {
        const char *what;
        quint16 port;
        DesktopServiceState state;
    };
    // Every program but the last is offline to the service, even where the port is open. The
    // silent one accepts the connection and never replies, so its row settles only because the
    // health check gives up waiting.
    for (const Case &c : {Case{"nothing", TestUtil::closedPort(), DesktopServiceState::offline},
                          Case{"a web server", webServer.port(), DesktopServiceState::offline},
                          Case{"a server that says OK to all", plainOk.port(), DesktopServiceState::offline},
                          Case{"a program that says nothing", silent.serverPort(), DesktopServiceState::offline},
                          Case{"a speech server", speech.port(), DesktopServiceState::online}}) {
        SCOPED_TRACE(c.what);
        AppSettings settings;
        // The speech server's address reaches the service through the app settings. Unlike the
        // image server's, it replaces the one already set, so each round moves on to the next
        // port.
        settings.voiceRemoteKokoroUrl = QStringLiteral("http://127.0.0.1:%1").arg(c.port);
        host.syncFromAppSettings(settings);
        TestUtil::await(host.probeServices());
        settle();
        const DesktopServiceStatus row = host.services().value(7);
        ASSERT_EQ(row.id, QStringLiteral("kokoro"));
        EXPECT_EQ(row.state, c.state);
        EXPECT_FALSE(row.startsOnDemand);
        EXPECT_EQ(host._reachableMap().value(QStringLiteral("kokoro")), c.state == DesktopServiceState::online);
    }
    // The address of this server was set in the last round only, and that round asked its health
    // route once.
    EXPECT_EQ(speech.requestCount(QStringLiteral("/tts/health")), 1);

    // Sharing off: nothing listens; without a voice pack it could not start.
    AppSettings nowhere;
    // A closed port again, so that the row can't be online through the speech server of the last
    // case.
    nowhere.voiceRemoteKokoroUrl = QStringLiteral("http://127.0.0.1:%1").arg(TestUtil::closedPort());
    host.syncFromAppSettings(nowhere);
    TestUtil::await(host.setEnabled(false));
    TestUtil::await(host.probeServices());
    settle();
    EXPECT_EQ(host.services().value(7).state, DesktopServiceState::offline);
    EXPECT_FALSE(host.services().value(7).startsOnDemand);
    // The voice pack is the one thing that changes between the two probes. The state stays offline
    // in both; just startsOnDemand turns true.
    writeVoicePack();
    TestUtil::await(host.probeServices());
    settle();
    EXPECT_EQ(host.services().value(7).state, DesktopServiceState::offline);
    EXPECT_TRUE(host.services().value(7).startsOnDemand) << "it starts when sharing goes on";
}

TEST_F(HostServiceTest, APortCheckTellsAListeningPortFromAClosedOne)
{
    QObject owner;
    // The real check, which the other tests replace with check() of the fixture. It is tried with
    // an owner object and, on the closed port, without one.
    EXPECT_TRUE(TestUtil::await(DesktopHostService::_isPortOpen(QStringLiteral("127.0.0.1"), lmStudio.port(), &owner)));
    EXPECT_FALSE(TestUtil::await(DesktopHostService::_isPortOpen(QStringLiteral("127.0.0.1"), TestUtil::closedPort())));
}
