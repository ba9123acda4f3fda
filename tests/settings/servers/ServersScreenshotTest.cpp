// The settings hub with its servers section, the servers screen and the
// connect sheet, drawn in a window and saved under screenshots/ for a person
// to look at.
#include "providers/ThemeProvider.h"
#include "services/storage/InMemorySecureStore.h"
#include "services/storage/SecretStore.h"
#include "support/TestPaths.h"
#include "welcome/WelcomeFixture.h"

#include <QImage>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QSet>

namespace
{

// Draws whole screens with the fixture's settings and writes them out as PNG files. The assertions
// only catch a screen that fails to load or is nearly blank; how it looks is left to the person
// who opens the images.
class ServersScreenshots : public WelcomeFixture
{
protected:
    // Loads the QML, runs the optional step on its root, waits, then grabs and saves the window. A
    // load error or a window that never appears gives a null image, which callers check with
    // isNull().
    QImage draw(const QByteArray &qml, const QString &name, QSize size,
                const std::function<void(QObject *)> &before = {})
    {
        QQuickView view;
        view.engine()->addImportPath(TestPaths::qmlImportDir());
        // The root follows the window, so the size passed in decides the layout.
        view.setResizeMode(QQuickView::SizeRootObjectToView);
        QQmlComponent component(view.engine());
        component.setData(qml, QUrl(QStringLiteral("file:///parvel-test/%1.qml").arg(name)));
        // The settings are set while the root is created, so bindings see them from the start.
        // Each QML root passed in therefore needs a settingsProvider property.
        QObject *root = component.createWithInitialProperties(
            {{QStringLiteral("settingsProvider"), QVariant::fromValue(settings.get())}});
        if (!root) {
            ADD_FAILURE() << component.errorString().toStdString();
            return {};
        }
        view.setContent(component.url(), &component, root);
        view.resize(size);
        view.show();
        if (!QTest::qWaitForWindowExposed(&view)) return {};
        // Runs only once the window is exposed, so a popup opened in this step has a window to
        // appear in.
        if (before) before(root);
        // A fixed pause for transitions and loading to settle before the picture is taken.
        QTest::qWait(600);
        QImage image = view.grabWindow();
        const QString dir = TestPaths::binaryDir() + QStringLiteral("/screenshots");
        QDir().mkpath(dir);
        // The tag keeps the images of separate runs side by side: with the value new,
        // servers-screen.png becomes servers-screen-new.png.
        const QByteArray tag = qgetenv("PARVEL_SCREENSHOT_TAG");
        image.save(dir +
                   QStringLiteral("/%1%2.png").arg(name, tag.isEmpty() ? QString() : u'-' + QString::fromLatin1(tag)));
        return image;
    }
    // Counts distinct colours on every seventh pixel in both directions, about 25800 samples for a
    // 1400 by 900 image. A blank window would give 1.
    static int colourCount(const QImage &image)
    {
        QSet<QRgb> seen;
        for (int y = 0; y < image.height(); y += 7)
            for (int x = 0; x < image.width(); x += 7)
                seen.insert(image.pixel(x, y));
        return int(seen.size());
    }
    void saveServers()
    {
        ServerProfile lm;
        lm.id = QStringLiteral("lm-desk");
        lm.name = QStringLiteral("Studio desk");
        lm.kind = ServerProfileKind::lmStudio;
        lm.baseUrl = quiet.baseUrlString();
        lm.lastUsedAt = QDateTime::currentDateTime();
        TestUtil::await(profiles->upsert(lm));
        ServerProfile ollama;
        ollama.id = QStringLiteral("ollama_1");
        ollama.name = QStringLiteral("Ollama");
        ollama.kind = ServerProfileKind::cloud;
        ollama.cloudType = CloudApiType::ollama;
        ollama.baseUrl = QStringLiteral("http://127.0.0.1:9");
        // One minute older than the LM Studio server, so the order by last use is fixed.
        ollama.lastUsedAt = QDateTime::currentDateTime().addSecs(-60);
        TestUtil::await(profiles->upsert(ollama));
        TestUtil::await(profiles->markActive(QStringLiteral("lm-desk")));
    }
};

TEST_F(ServersScreenshots, HubWithServersSectionServersScreenAndConnectSheet)
{
    // The theme provider is shared by the whole process, so the mode is set back to system at the
    // end.
    ThemeProvider::instance().setThemeMode(QStringLiteral("dark"));
    saveServers();
    const QImage hub = draw("import QtQuick\nimport Parvel.App\nSettingsScreen { embedded: true }\n",
                            QStringLiteral("settings-hub-servers"), QSize(1400, 900));
    ASSERT_FALSE(hub.isNull());
    EXPECT_GT(colourCount(hub), 12);

    const QImage screen = draw("import QtQuick\nimport Parvel.App\nProvidersScreen {}\n",
                               QStringLiteral("servers-screen"), QSize(900, 700));
    ASSERT_FALSE(screen.isNull());
    EXPECT_GT(colourCount(screen), 8);

    const QImage sheet =
        draw("import QtQuick\nimport Parvel.App\nItem { id: root; property SettingsProvider settingsProvider: null\n"
             "  ServerConnectSheet { objectName: \"sheet\"; settingsProvider: root.settingsProvider } }\n",
             QStringLiteral("server-connect-sheet"), QSize(1200, 900), [](QObject *root) {
                 auto *popup = root->findChild<QObject *>(QStringLiteral("sheet"));
                 // ASSERT_NE returns from this lambda only; draw() then carries on and still takes
                 // its picture.
                 ASSERT_NE(popup, nullptr);
                 // openFor is a QML function with untyped parameters, so both arguments have to be
                 // passed as QVariant.
                 QMetaObject::invokeMethod(popup, "openFor", Q_ARG(QVariant, QStringLiteral("ollama")),
                                           Q_ARG(QVariant, QString()));
             });
    ASSERT_FALSE(sheet.isNull());
    ThemeProvider::instance().setThemeMode(QStringLiteral("system"));
}

TEST_F(ServersScreenshots, WithoutAKeyringTheHubAndTheKeyFieldSayKeysLastThisRunOnly)
{
    auto keyring = std::make_unique<InMemorySecureStore>();
    keyring->setAvailable(false);
    SecretStore::instance().setBackend(std::move(keyring));
    // Puts a working store back when the test is left, also when an ASSERT returns early, so later
    // tests do not inherit the unavailable one.
    struct Restore {
        ~Restore() { SecretStore::instance().setBackend(std::make_unique<InMemorySecureStore>()); }
    } restore;
    // The probe comes after the swap and before any drawing, so that the screens are built with
    // the keyring known to be missing.
    ASSERT_FALSE(TestUtil::await(SecretStore::instance().probeAvailability()));
    saveServers();
    const QImage hub = draw("import QtQuick\nimport Parvel.App\nSettingsScreen { embedded: true }\n",
                            QStringLiteral("settings-hub-servers-no-keyring"), QSize(1400, 900));
    ASSERT_FALSE(hub.isNull());
    const QImage sheet =
        draw("import QtQuick\nimport Parvel.App\nItem { id: root; property SettingsProvider settingsProvider: null\n"
             "  ServerConnectSheet { objectName: \"sheet\"; settingsProvider: root.settingsProvider } }\n",
             QStringLiteral("server-connect-sheet-no-keyring"), QSize(1200, 900), [](QObject *root) {
                 auto *popup = root->findChild<QObject *>(QStringLiteral("sheet"));
                 ASSERT_NE(popup, nullptr);
                 QMetaObject::invokeMethod(popup, "openFor", Q_ARG(QVariant, QStringLiteral("openai")),
                                           Q_ARG(QVariant, QString()));
             });
    ASSERT_FALSE(sheet.isNull());
}

} // namespace
