/*
 * Connects the desktop host with the App: it opens method channels once the window has an engine,
 * answers the calls that arrive on the tray, privacy and audio decode channels, and sends tray
 * clicks and wake notices back. Each channel setup polls for the engine by itself, so the channels
 * can come up at different moments. Tray calls feed stored labels and status flags, from which the
 * whole menu is rebuilt. The sidecar's pid and port and the sleep lock are kept until quitting,
 * when the sidecar is stopped before the application is asked to end. Window, bus and tray icon
 * may be absent, and the code checks for them before use.
 */
#include "AppDelegate.h"

#include "AudioDecode.h"
#include "CameraPermission.h"
#include "HostDesktopBus.h"
#include "MainShellWindow.h"
#include "OnDeviceHostChannels.h"
#include "ShellView.h"
#include "SidecarReaper.h"
#include "TrayLogo.h"
#include "TrayStatusItem.h"
#include "VoicePermission.h"

#include <QCoreApplication>
#include <QDir>
#include <QGuiApplication>
#include <QHash>
#include <QMetaObject>
#include <QThreadPool>
#include <QTimer>
#include <QVariantMap>
#include <QtGlobal>

#include <cmath>
#include <limits>

namespace
{

// An integer argument as the App sends it (any integer type, or a whole
// double); nothing for other values.
std::optional<qint64> hostIntegerArgument(const QVariant &value)
{
    // Booleans and numeric strings fall to the default branch, so true is not read as 1.
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::Short:
        return value.toLongLong();
    case QMetaType::UInt:
    case QMetaType::ULong:
    case QMetaType::ULongLong:
    case QMetaType::UShort: {
        const qulonglong v = value.toULongLong();
        // The cast would wrap larger values to negative ones: 18446744073709551615 would arrive as
        // -1.
        if (v > qulonglong(std::numeric_limits<qint64>::max())) return std::nullopt;
        return qint64(v);
    }
    case QMetaType::Double: {
        const double d = value.toDouble();
        // The bound lies just under 2^53 (9007199254740992), where a double still holds each whole
        // number exactly, and it keeps the cast within qint64. So 3.0 gives 3, while 3.5, 1e16,
        // NaN and infinity give nothing.
        if (!std::isfinite(d) || d != std::trunc(d) || std::fabs(d) > 9.0e15) return std::nullopt;
        return qint64(d);
    }
    default:
        return std::nullopt;
    }
}

bool hostBoolArgument(const QVariantMap &map, const QString &key, bool fallback)
{
    // A missing key yields an invalid QVariant, which takes the same path as a value of another
    // type: the number 1 or the text "true" gives the fallback, not true.
    const QVariant value = map.value(key);
    return value.typeId() == QMetaType::Bool ? value.toBool() : fallback;
}

bool isMapArgument(const QVariant &value)
{
    return value.typeId() == QMetaType::QVariantMap;
}

} // namespace

// Builds the menu anew from the flags and texts given, keeping no state between calls. A
// connection outranks sharing: with both flags set the first line reads as connected, and as
// connecting only while sharing without a connection. The result has seven entries, or eight with
// the USB line; the two default-constructed ones set the groups apart.
QList<TrayMenuEntry> trayMenuEntries(bool sharing, bool connected, bool usbConnected, const QVariantMap &labels)
{
    // Only until the App has sent its texts: the host reads no catalogue of the App.
    static const QHash<QString, QString> english = {
        {QStringLiteral("trayStatusConnected"), QStringLiteral("Status: Connected")},
        {QStringLiteral("trayStatusConnecting"), QStringLiteral("Status: Connecting…")},
        {QStringLiteral("trayStatusIdle"), QStringLiteral("Status: Idle")},
        {QStringLiteral("trayUsbConnected"), QStringLiteral("iPhone connected via USB")},
        {QStringLiteral("trayShowApp"), QStringLiteral("Show Parvel")},
        {QStringLiteral("trayShareWithPhone"), QStringLiteral("Share with Phone…")},
        {QStringLiteral("traySettings"), QStringLiteral("Settings…")},
        {QStringLiteral("trayQuitApp"), QStringLiteral("Quit Parvel")},
    };
    // Falls back key by key, so a partly translated map mixes with English. An empty text counts
    // as not sent, since it would leave a menu line blank.
    auto label = [&labels](const QString &key) {
        const QVariant sent = labels.value(key);
        if (sent.typeId() == QMetaType::QString && !sent.toString().isEmpty()) return sent.toString();
        return english.value(key);
    };
    using Action = TrayMenuEntry::Action;
    QList<TrayMenuEntry> entries;
    const QString status = connected ? label(QStringLiteral("trayStatusConnected"))
                           : sharing ? label(QStringLiteral("trayStatusConnecting"))
                                     : label(QStringLiteral("trayStatusIdle"));
    entries.append({status, Action::None, {}, false});
    if (usbConnected) entries.append({label(QStringLiteral("trayUsbConnected")), Action::None, {}, false});
    entries.append(TrayMenuEntry{});
    entries.append({label(QStringLiteral("trayShowApp")), Action::ShowWindow, {}, true});
    entries.append({label(QStringLiteral("trayShareWithPhone")), Action::OpenHost, {}, true});
    entries.append({label(QStringLiteral("traySettings")), Action::OpenSettings, QStringLiteral("Ctrl+,"), true});
    entries.append(TrayMenuEntry{});
    entries.append({label(QStringLiteral("trayQuitApp")), Action::Quit, QStringLiteral("Ctrl+Q"), true});
    return entries;
}

// The default quit request, which setQuitRequest() can replace. With a window, its view decides
// when to end; without one, exit(0) is put off to the event loop, so the caller, such as a tray
// call being answered, finishes first.
AppDelegate::AppDelegate(QObject *parent)
    : QObject(parent), m_loginItem(LoginItem::forThisUser()),
      // Not QCoreApplication::quit(): Qt's quit first asks every window to
      // close, and the main window turns a close into a hide while the tray
      // icon is shown.
      m_requestQuit([this] {
          if (m_window) return m_window->view().quitAfterLastFrame(0);
          QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(0); });
      })
{
}

AppDelegate::~AppDelegate()
{
    // The handlers point back at this object; the channels outlive it.
    for (const std::optional<MethodChannel> *channel : {&m_audioDecodeChannel, &m_trayChannel, &m_privacyChannel}) {
        // The menu channel is not in the list because it never gets a handler.
        if (*channel) (*channel)->setMethodCallHandler({});
    }
    if (m_bus) {
        // After applicationWillTerminate() the lock is no longer held and this is skipped; it
        // matters when the object is destroyed without that call.
        if (m_sleepAssertionHeld) m_bus->releaseIdleSleep(m_sleepAssertionID);
        m_bus->stopWatchingWake();
    }
}

void AppDelegate::setMainWindow(MainShellWindow *window)
{
    // Held through a QPointer, so it does not own the window and turns null when the window is
    // deleted.
    m_window = window;
}

// Install the bus before applicationDidFinishLaunching(): observeWake() does nothing without one
// and is not retried on its own.
void AppDelegate::setDesktopBus(std::unique_ptr<HostDesktopBus> bus)
{
    m_bus = std::move(bus);
}

// Gives the window only once it has an engine root, which is the condition retrying() waits for.
MainShellWindow *AppDelegate::engineController() const
{
    return (m_window && m_window->engineRoot()) ? m_window.data() : nullptr;
}

void AppDelegate::showMainWindow()
{
    if (m_window) {
        m_window->show();
        m_window->raise();
        m_window->requestActivate();
    }
}

// Each setup starts its own count at 0 and may finish after this method returns. A wake notice
// that comes before the tray channel exists is dropped in sendOnTrayChannel().
void AppDelegate::applicationDidFinishLaunching()
{
    setupMenuChannel(0);
    setupAudioDecodeChannel(0);
    setupTrayChannel(0);
    setupPrivacyChannel(0);
    m_onDeviceChannels = std::make_unique<OnDeviceHostChannels>();
    observeWake();
}

// The lock is released while the bus is still there to take the call. Clearing m_wakeObserved lets
// a later observeWake() register again.
void AppDelegate::applicationWillTerminate()
{
    terminateLlamaSidecar();
    setPreventSleep(false, {});
    if (m_bus) m_bus->stopWatchingWake();
    m_wakeObserved = false;
}

// Runs the work at once if the engine is there, otherwise calls the setup method again after 100
// ms with the count raised by one. Counts 0 to 19 each schedule another try and count 20 is the
// last look, which makes 21 looks over 20 waits.
template <typename Work> void AppDelegate::retrying(int retry, void (AppDelegate::*self)(int), Work work)
{
    if (MainShellWindow *controller = engineController()) {
        work(controller);
        Q_EMIT channelsChanged();
        return;
    }
    if (retry > kMaxRetry - 1) {
        return; // about 2 s without an engine: give up quietly
    }
    // With this object as the timer's context, a pending retry is dropped when the object is
    // destroyed.
    QTimer::singleShot(kRetryIntervalMs, this, [this, self, retry] { (this->*self)(retry + 1); });
}

// Passes its own address so that the retry comes back here with the next count; the other three
// setups work the same way.
void AppDelegate::setupMenuChannel(int retry)
{
    retrying(retry, &AppDelegate::setupMenuChannel, [this](MainShellWindow *) { registerMenuChannel(); });
}

void AppDelegate::setupAudioDecodeChannel(int retry)
{
    retrying(retry, &AppDelegate::setupAudioDecodeChannel, [this](MainShellWindow *) { registerAudioDecodeChannel(); });
}

void AppDelegate::setupTrayChannel(int retry)
{
    retrying(retry, &AppDelegate::setupTrayChannel, [this](MainShellWindow *c) { registerTrayChannel(c); });
}

void AppDelegate::setupPrivacyChannel(int retry)
{
    retrying(retry, &AppDelegate::setupPrivacyChannel, [this](MainShellWindow *c) { registerPrivacyChannel(c); });
}

void AppDelegate::registerMenuChannel()
{
    // The host only sends on this channel.
    if (!m_menuChannel) m_menuChannel.emplace(menuChannelName, ChannelSide::Host);
}

void AppDelegate::registerAudioDecodeChannel()
{
    // A second emplace would destroy the channel in use and build another, so repeated
    // registration leaves the first one and its handler alone.
    if (m_audioDecodeChannel) return;
    m_audioDecodeChannel.emplace(audioDecodeChannelName, ChannelSide::Host);
    m_audioDecodeChannel->setMethodCallHandler(
        [this](const MethodCall &call, MethodChannel::Reply reply) { handleAudioDecodeCall(call, reply); });
}

void AppDelegate::registerTrayChannel(MainShellWindow *)
{
    if (m_trayChannel) return;
    m_trayChannel.emplace(trayChannelName, ChannelSide::Host);
    m_trayChannel->setMethodCallHandler(
        [this](const MethodCall &call, MethodChannel::Reply reply) { handleTrayCall(call, reply); });
}

void AppDelegate::registerPrivacyChannel(MainShellWindow *)
{
    if (m_privacyChannel) return;
    m_privacyChannel.emplace(privacyChannelName, ChannelSide::Host);
    m_privacyChannel->setMethodCallHandler(
        [this](const MethodCall &call, MethodChannel::Reply reply) { handlePrivacyCall(call, reply); });
}

// Turns true only when the last of the four setups succeeds, in whatever order they do. The signal
// channelsChanged follows each success, so a listener can ask again then.
bool AppDelegate::allChannelsPresent() const
{
    return m_menuChannel && m_audioDecodeChannel && m_trayChannel && m_privacyChannel;
}

// ---- tray and menu

void AppDelegate::handleTrayCall(const MethodCall &call, const MethodChannel::Reply &reply)
{
    const QString &method = call.method;
    // Arguments that are no map become an empty one, so the branches that don't insist on a map
    // read their defaults.
    const QVariantMap args = isMapArgument(call.arguments) ? call.arguments.toMap() : QVariantMap();
    if (method == QLatin1String("ensureTray")) {
        // Labels come first because ensureStatusItem() builds the first menu from them.
        takeTrayLabels(args);
        ensureStatusItem();
        reply(MethodResult::success());
    } else if (method == QLatin1String("setLabels")) {
        if (!isMapArgument(call.arguments))
            return reply(
                MethodResult::error(QStringLiteral("INVALID_ARGS"), QStringLiteral("expected map"), call.arguments));
        takeTrayLabels(args);
        // Reuses the flags of the last rebuild, so new texts change the language of the menu but
        // not the status it shows.
        rebuildTrayMenu(m_traySharing, m_trayConnected, m_trayUsbConnected);
        reply(MethodResult::success());
    } else if (method == QLatin1String("setStatus")) {
        if (!isMapArgument(call.arguments))
            return reply(
                MethodResult::error(QStringLiteral("INVALID_ARGS"), QStringLiteral("expected map"), call.arguments));
        updateStatus(args);
        reply(MethodResult::success());
    } else if (method == QLatin1String("setKeepAlive")) {
        // Switching keep-alive off leaves an existing status item in place.
        if (hostBoolArgument(args, QStringLiteral("enabled"), false)) ensureStatusItem();
        reply(MethodResult::success());
    } else if (method == QLatin1String("showMainWindow")) {
        showMainWindow();
        reply(MethodResult::success());
    } else if (method == QLatin1String("terminate")) {
        // Answered before anything is stopped, as the quit request may end the application before
        // a later reply gets out.
        reply(MethodResult::success());
        terminateLlamaSidecar();
        m_requestQuit();
    } else if (method == QLatin1String("setSidecarPid")) {
        if (!isMapArgument(call.arguments)) {
            // A call without a map means there is no child any more; the port stays as it was.
            m_sidecarPid = 0;
        } else {
            // The range is checked before narrowing, because a cut-off number could name another
            // process: 4294967297 would turn into 1. A missing or unfit pid is stored as 0,
            // meaning none.
            const std::optional<qint64> pid = hostIntegerArgument(args.value(QStringLiteral("pid")));
            m_sidecarPid =
                pid && *pid >= std::numeric_limits<qint32>::min() && *pid <= std::numeric_limits<qint32>::max()
                    ? int(*pid)
                    : 0;
            // Unlike the pid, a missing or unfit port keeps the former value, at first 8741.
            const std::optional<qint64> port = hostIntegerArgument(args.value(QStringLiteral("port")));
            if (port && *port > 0 && *port <= std::numeric_limits<int>::max()) m_sidecarPort = int(*port);
        }
        reply(MethodResult::success());
    } else if (method == QLatin1String("setPreventSleep")) {
        const bool enabled = hostBoolArgument(args, QStringLiteral("enabled"), false);
        const QVariant reason = args.value(QStringLiteral("reason"));
        const bool given = reason.typeId() == QMetaType::QString && !reason.toString().isEmpty();
        setPreventSleep(enabled, given ? reason.toString() : defaultSleepReason);
        // Answers with the state reached, not the one asked for: false after enabling means the
        // lock could not be taken.
        reply(MethodResult::success(m_sleepAssertionHeld));
    } else if (method == QLatin1String("getLaunchAtLogin")) {
        reply(MethodResult::success(m_loginItem.status()));
    } else if (method == QLatin1String("setLaunchAtLogin")) {
        setLaunchAtLogin(hostBoolArgument(args, QStringLiteral("enabled"), false), reply);
    } else if (method == QLatin1String("openLoginItemsSettings")) {
        // The desktop's own start-up settings differ per desktop; the folder of
        // autostart entries is the one place they all share.
        const QString folder = LoginItem::userAutostartFolder();
        // Creates the folder if needed, since a user without autostart entries may not have one to
        // open.
        QDir().mkpath(folder);
        if (m_openUrl) m_openUrl(QUrl::fromLocalFile(folder));
        reply(MethodResult::success());
    } else {
        reply(MethodResult::notImplemented());
    }
}

// A new map replaces the old one whole, so keys it leaves out fall back to English. Without a map
// under "labels" the former texts stay.
void AppDelegate::takeTrayLabels(const QVariantMap &args)
{
    const QVariant labels = args.value(QStringLiteral("labels"));
    if (isMapArgument(labels)) m_trayLabels = labels.toMap();
}

// Flags missing from the call count as false rather than keeping their last value. A newly made
// item first gets the default logo, tooltip and menu, which the lines after ensureStatusItem()
// then replace.
void AppDelegate::updateStatus(const QVariantMap &status)
{
    takeTrayLabels(status);
    const bool sharing = hostBoolArgument(status, QStringLiteral("sharing"), false);
    const bool connected = hostBoolArgument(status, QStringLiteral("connected"), false);
    const bool usbConnected = hostBoolArgument(status, QStringLiteral("usbConnected"), false);
    const QVariant tooltip = status.value(QStringLiteral("tooltip"));
    ensureStatusItem();
    if (!m_statusItem) return;
    m_statusItem->setToolTip(tooltip.typeId() == QMetaType::QString ? tooltip.toString() : QStringLiteral("Parvel"));
    m_statusItem->setLogo(trayImage(connected));
    rebuildTrayMenu(sharing, connected, usbConnected);
}

void AppDelegate::ensureStatusItem()
{
    if (m_statusItem || !m_statusItemFactory) return;
    m_statusItem = m_statusItemFactory();
    // When the factory gives nothing, the member stays null and the next call tries again.
    if (!m_statusItem) return;
    m_statusItem->setLogo(trayImage(false));
    m_statusItem->setToolTip(QStringLiteral("Parvel"));
    rebuildTrayMenu(false, false, false);
    // From now on closing the window only hides it; the tray brings it back.
    QGuiApplication::setQuitOnLastWindowClosed(applicationShouldTerminateAfterLastWindowClosed());
    // The icon can vanish or return later. Qt's flag has to follow, or closing the window with no
    // icon shown would leave the application running with no way back to it.
    m_statusItem->setShownChanged(
        [this] { QGuiApplication::setQuitOnLastWindowClosed(applicationShouldTerminateAfterLastWindowClosed()); });
}

bool AppDelegate::applicationShouldTerminateAfterLastWindowClosed() const
{
    return !m_statusItem || !m_statusItem->isShown();
}

QImage AppDelegate::trayImage(bool filled)
{
    // A null image marks a logo not drawn yet, so each of the two variants is drawn once and then
    // reused.
    QImage &cached = filled ? m_trayLogoFilled : m_trayLogoOutline;
    if (cached.isNull()) cached = TrayLogo::makeMenuBarLogo(filled);
    return cached;
}

void AppDelegate::rebuildTrayMenu(bool sharing, bool connected, bool usbConnected)
{
    // Stored before the check for an item, so that a later change of labels can rebuild with the
    // same status.
    m_traySharing = sharing;
    m_trayConnected = connected;
    m_trayUsbConnected = usbConnected;
    if (!m_statusItem) return;
    const QList<TrayMenuEntry> entries = trayMenuEntries(sharing, connected, usbConnected, m_trayLabels);
    m_statusItem->setMenu(entries, [this](TrayMenuEntry::Action action) {
        switch (action) {
        case TrayMenuEntry::Action::ShowWindow:
            return trayShowWindow();
        case TrayMenuEntry::Action::OpenHost:
            return trayOpenHost();
        case TrayMenuEntry::Action::OpenSettings:
            return trayOpenSettings();
        case TrayMenuEntry::Action::Quit:
            return trayQuit();
        // Entries that only inform, such as the status line, carry this action.
        case TrayMenuEntry::Action::None:
            return;
        }
    });
}

// Fire and forget: without a channel the message is dropped, and the App's answer is ignored.
void AppDelegate::sendOnTrayChannel(const QString &method)
{
    if (m_trayChannel) m_trayChannel->invokeMethod(method, {}, [](MethodResult) {});
}

// The window is shown by the host itself, so this works even before the tray channel is up; the
// message only tells the App. The next two methods follow the same pattern.
void AppDelegate::trayShowWindow()
{
    showMainWindow();
    sendOnTrayChannel(QStringLiteral("showWindow"));
}

void AppDelegate::trayOpenHost()
{
    showMainWindow();
    sendOnTrayChannel(QStringLiteral("openHost"));
}

void AppDelegate::trayOpenSettings()
{
    showMainWindow();
    sendOnTrayChannel(QStringLiteral("openSettings"));
}

void AppDelegate::trayQuit()
{
    // The App learns of the end through the quit path only.
    terminateLlamaSidecar();
    m_requestQuit();
}

// Uses the menu channel and leaves the window as it is, whereas trayOpenSettings() uses the tray
// channel and raises the window first.
void AppDelegate::showPreferences()
{
    if (m_menuChannel) m_menuChannel->invokeMethod(QStringLiteral("openSettings"), {}, [](MethodResult) {});
}

// ---- sidecar, sleep, wake, login item

void AppDelegate::terminateLlamaSidecar()
{
    SidecarReaper::terminateLlamaSidecar(m_sidecarPid, m_sidecarPort);
    // Forgotten at once, because the system may give the number to another process and a second
    // call must not aim at that. Calls can repeat, as quitting from the tray and
    // applicationWillTerminate() both come here; the port is kept for them.
    m_sidecarPid = 0;
}

void AppDelegate::setPreventSleep(bool enabled, const QString &reason)
{
    // Asking for the present state does nothing, so a lock already held keeps the reason it was
    // taken with.
    if (enabled == m_sleepAssertionHeld) return;
    if (!enabled) {
        if (m_bus) m_bus->releaseIdleSleep(m_sleepAssertionID);
        m_sleepAssertionID = 0;
        m_sleepAssertionHeld = false;
        return;
    }
    QString error = QStringLiteral("no desktop bus");
    // An id of 0 stands for failure. The error text set above remains when there is no bus to
    // replace it.
    const quint32 id = m_bus ? m_bus->inhibitIdleSleep(reason, &error) : 0;
    if (id == 0) {
        qWarning().noquote() << QStringLiteral("Parvel: idle sleep inhibit failed (%1)").arg(error);
        return;
    }
    m_sleepAssertionID = id;
    m_sleepAssertionHeld = true;
}

void AppDelegate::observeWake()
{
    if (m_wakeObserved || !m_bus) return;
    // The result is stored, so a failed registration can be tried again. The QPointer makes a
    // notice that arrives after this object is gone do nothing.
    m_wakeObserved = m_bus->watchWake([self = QPointer<AppDelegate>(this)] {
        if (self) self->sendOnTrayChannel(QStringLiteral("systemDidWake"));
    });
}

void AppDelegate::setLaunchAtLogin(bool enabled, const MethodChannel::Reply &reply)
{
    const QString target = enabled ? LoginItem::enabled : LoginItem::notRegistered;
    // Nothing is written when the wanted state already holds. After a change the status is read
    // again for the reply, so the App sees what is really in place, on failure too.
    if (m_loginItem.status() == target) return reply(MethodResult::success(target));
    if (const std::optional<QString> failure = m_loginItem.setEnabled(enabled)) {
        qWarning().noquote() << QStringLiteral("Parvel: login item update failed: ") + *failure;
        return reply(MethodResult::error(QStringLiteral("LOGIN_ITEM"), *failure, m_loginItem.status()));
    }
    reply(MethodResult::success(m_loginItem.status()));
}

// ---- privacy

void AppDelegate::handlePrivacyCall(const MethodCall &call, const MethodChannel::Reply &reply)
{
    const QString &method = call.method;
    if (method == QLatin1String("requestVoicePermissions")) {
        // Speech counts as requested unless the map holds an explicit false: no map, no key or a
        // value of another type gives true.
        const bool requestSpeech = !isMapArgument(call.arguments) ||
                                   hostBoolArgument(call.arguments.toMap(), QStringLiteral("requestSpeech"), true);
        if (requestSpeech)
            qInfo().noquote() << QStringLiteral(
                "Parvel: skipping speech permission — this desktop has no system speech recogniser");
        reply(MethodResult::success(VoicePermission::currentAnswer(requestSpeech)));
    } else if (method == QLatin1String("getVoicePermissionStatus")) {
        reply(MethodResult::success(VoicePermission::currentAnswer(true)));
    } else if (method == QLatin1String("requestCameraPermission") ||
               method == QLatin1String("getCameraPermissionStatus")) {
        // Request and query share one answer, as this handler does not prompt the user itself.
        reply(MethodResult::success(CameraPermission::currentAnswer()));
    } else {
        reply(MethodResult::notImplemented());
    }
}

// ---- audio decode

void AppDelegate::handleAudioDecodeCall(const MethodCall &call, const MethodChannel::Reply &reply)
{
    // Checks the arguments here, converts on a pool thread and replies from the application's
    // thread. Bad arguments are answered at once, before a job is queued.
    if (call.method != QLatin1String("convertToWav")) return reply(MethodResult::notImplemented());
    const QVariantMap args = call.arguments.toMap();
    const QVariant source = args.value(QStringLiteral("sourcePath"));
    const QVariant output = args.value(QStringLiteral("outputPath"));
    if (!isMapArgument(call.arguments) || source.typeId() != QMetaType::QString ||
        output.typeId() != QMetaType::QString) {
        return reply(MethodResult::error(QStringLiteral("INVALID_ARGS"),
                                         QStringLiteral("sourcePath and outputPath required"), call.arguments));
    }
    // A missing, fractional or non-numeric rate becomes 16000: 44100 is kept, 22050.5 is not.
    const qint64 sampleRate = hostIntegerArgument(args.value(QStringLiteral("sampleRate"))).value_or(16000);
    // Decoding here would block the event loop. The job holds its own copies and not this object,
    // so it doesn't depend on the delegate's lifetime.
    QThreadPool::globalInstance()->start(
        [sourcePath = source.toString(), outputPath = output.toString(), sampleRate, reply]() mutable {
            std::optional<QString> failure = AudioDecode::convertAudioToWav(sourcePath, outputPath, sampleRate);
            // Posting to qApp brings the reply back to the thread the application object lives in,
            // instead of calling it from the pool thread.
            QMetaObject::invokeMethod(
                qApp,
                [reply = std::move(reply), outputPath = std::move(outputPath), failure = std::move(failure)] {
                    // On success the App gets back the output path it sent.
                    reply(failure ? MethodResult::error(QStringLiteral("DECODE_FAILED"), *failure)
                                  : MethodResult::success(outputPath));
                },
                Qt::QueuedConnection);
        });
}
