// The model browser with the on-device catalogue as cards, drawn in a window
// and saved under screenshots/ for a person to look at.
#include "providers/ThemeProvider.h"
#include "screens/models/ModelBrowserModel.h"
#include "services/device/DeviceCapabilityService.h"
#include "services/ondevice/models/LocalModelCatalog.h"
#include "services/ondevice/models/OnDeviceModelAdapter.h"
#include "support/TestPaths.h"

#include <QDir>
#include <QImage>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QSet>
#include <QTest>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace
{

// Maps the real catalogue to browser rows in mixed states, so that one picture shows several kinds
// of card.
QList<PickableModel> screenshotCatalogRows()
{
    QList<PickableModel> rows;
    // A fixed memory size, not one read from the machine that runs the test.
    const DeviceCapability capability{.ramGb = 16};
    const QList<LocalModelSpec> &specs = LocalModelCatalog::models();
    for (qsizetype i = 0; i < specs.size(); ++i) {
        std::optional<LocalModelEntry> entry;
        // Only these two rows get a stored entry: row 1 is ready and its id is also passed as the
        // first argument, row 4 is downloading at 42 percent. The others pass no entry.
        if (i == 1 || i == 4) {
            entry = LocalModelEntry{};
            entry->info = specs[i];
            entry->status = i == 1 ? LocalModelStatus::ready : LocalModelStatus::downloading;
            entry->progress = 0.42;
        }
        rows.append(mapOnDeviceModel(i == 1 ? std::optional<QString>(specs[i].id) : std::nullopt, capability,
                                     DeviceCapabilityService::instance(), entry, false, false, i == 0, specs[i]));
    }
    return rows;
}

TEST(ModelBrowserScreenshot, CatalogueCardsOnAWideWindow)
{
    // The theme object is shared by the process, so the old mode is kept and put back after the
    // picture has been taken.
    const QString previousMode = ThemeProvider::instance().themeMode();
    ThemeProvider::instance().setThemeMode(u"dark"_s);
    QQuickView view;
    // Has to come before setData, which compiles the QML and must resolve the Parvel.App import.
    view.engine()->addImportPath(TestPaths::qmlImportDir());
    view.setResizeMode(QQuickView::SizeRootObjectToView);
    QQmlComponent component(view.engine());
    component.setData("import Parvel.App\nModelBrowserScreen {\n"
                      "  title: \"On-device models\"\n"
                      "  filters: [{value: \"all\", label: \"All\"}, {value: \"downloaded\", label: \"Downloaded\"},"
                      " {value: \"catalog\", label: \"Catalog\"}]\n"
                      "  tapEnabled: true\n}\n",
                      QUrl(u"file:///parvel-test/ModelBrowser.qml"_s));
    QObject *root = component.create();
    ASSERT_NE(root, nullptr) << component.errorString().toStdString();
    view.setContent(component.url(), &component, root);
    // The screen creates its own view model; the test fills that one, so the cards on screen come
    // from these rows.
    auto *browser = qobject_cast<ModelBrowserModel *>(root->property("viewModel").value<QObject *>());
    ASSERT_NE(browser, nullptr);
    browser->setModels(screenshotCatalogRows());
    // Wide enough to leave the cards the 1200 that three columns need.
    view.resize(1400, 900);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    // Exposure only means that the window is on screen; the extra wait gives the scene time to
    // settle before the grab.
    QTest::qWait(600);

    EXPECT_TRUE(browser->gridForm());
    EXPECT_EQ(browser->columns(), 3);
    const QImage image = view.grabWindow();
    const QString dir = qEnvironmentVariableIsSet("PARVEL_SCREENSHOT_DIR")
                            ? qEnvironmentVariable("PARVEL_SCREENSHOT_DIR")
                            : TestPaths::binaryDir() + u"/screenshots"_s;
    // QImage::save does not create folders.
    QDir().mkpath(dir);
    image.save(dir + u"/model-browser-cards.png"_s);
    // Cards, badges and text: far more than the few colours of an empty page.
    QSet<QRgb> colours;
    // Sampling every seventh pixel both ways is enough: a 1400 by 900 image gives 200 times 129
    // samples.
    for (int y = 0; y < image.height(); y += 7)
        for (int x = 0; x < image.width(); x += 7)
            colours.insert(image.pixel(x, y));
    EXPECT_GT(colours.size(), 60);
    ThemeProvider::instance().setThemeMode(previousMode);
}

} // namespace
