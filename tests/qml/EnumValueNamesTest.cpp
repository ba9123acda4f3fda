/*
 * Checks enum names written in the app's QML against the C++ types that declare them. Qt's
 * meta-objects supply the valid keys per type, and one regular expression built from the type
 * names finds each use in the sources. Names without a matching key are gathered with file and
 * line, and uses are counted per type, so a scan that found nothing can't pass. A model whose enum
 * values are used in QML has to be in the table to be covered.
 */
#include "providers/chat/ChatProvider.h"
#include "providers/settings/SettingsProvider.h"
#include "remote/screens/RemoteAccessScreenModel.h"
#include "screens/chat/ChatScreenModel.h"
#include "screens/chat/GeneratedVideoItem.h"
#include "screens/chat/ImageGenButtonModel.h"
#include "screens/chat/ReadAloudButtonModel.h"
#include "screens/community/CommunityFeedState.h"
#include "screens/community/FeatureRequestDetailModel.h"
#include "screens/imagegen/ImageGenerationSettingsModel.h"
#include "screens/personas/PersonaEditorModel.h"
#include "screens/personas/PersonaModelPicker.h"
#include "screens/settings/SettingsHubModel.h"
#include "screens/settings/SettingsListModel.h"
#include "screens/voice/VoiceInputPanelModel.h"
#include "support/QmlSources.h"
#include "widgets/settings/SharedHostUpdateModel.h"

#include <gtest/gtest.h>

#include <QDirIterator>
#include <QFile>
#include <QHash>
#include <QMetaEnum>
#include <QRegularExpression>
#include <QSet>

namespace
{

// The keys of every enum a type declares.
QSet<QString> enumKeys(const QMetaObject &meta)
{
    QSet<QString> keys;
    // Starting at enumeratorOffset() skips inherited enums, so a key from a base class does not
    // count as the type's own. Enums appear here if they are registered with the meta-object, as
    // Q_ENUM does.
    for (int e = meta.enumeratorOffset(); e < meta.enumeratorCount(); ++e) {
        const QMetaEnum values = meta.enumerator(e);
        for (int k = 0; k < values.keyCount(); ++k)
            keys.insert(QString::fromLatin1(values.key(k)));
    }
    return keys;
}

// Views compare the kinds and states of their models with the models' enum
// values. A value QML names that the enum does not hold is undefined, not an
// error: the comparison is silently false and its part never shows.
TEST(EnumValueNames, EveryValueTheQmlNamesIsOneOfItsModelsEnums)
{
    // The key is the name used in QML, which can differ from the class: GeneratedVideo stands for
    // GeneratedVideoItem. The keys also go into the pattern below, so a new entry is searched for
    // without further changes, but it must then be used in at least one view.
    const QHash<QString, QSet<QString>> types{
        {QStringLiteral("ChatScreenModel"), enumKeys(ChatScreenModel::staticMetaObject)},
        {QStringLiteral("GeneratedVideo"), enumKeys(GeneratedVideoItem::staticMetaObject)},
        {QStringLiteral("ImageGenButtonModel"), enumKeys(ImageGenButtonModel::staticMetaObject)},
        {QStringLiteral("ReadAloudButtonModel"), enumKeys(ReadAloudButtonModel::staticMetaObject)},
        {QStringLiteral("CommunityFeedState"), enumKeys(CommunityFeedState::staticMetaObject)},
        {QStringLiteral("FeatureRequestDetailModel"), enumKeys(FeatureRequestDetailModel::staticMetaObject)},
        {QStringLiteral("ImageGenerationSettingsModel"), enumKeys(ImageGenerationSettingsModel::staticMetaObject)},
        {QStringLiteral("PersonaModelPicker"), enumKeys(PersonaModelPicker::staticMetaObject)},
        {QStringLiteral("SettingsHubModel"), enumKeys(SettingsHubModel::staticMetaObject)},
        {QStringLiteral("SettingsListModel"), enumKeys(SettingsListModel::staticMetaObject)},
        {QStringLiteral("RemoteAccessScreenModel"), enumKeys(RemoteAccessScreenModel::staticMetaObject)},
        {QStringLiteral("VoiceInputPanelModel"), enumKeys(VoiceInputPanelModel::staticMetaObject)},
        {QStringLiteral("SharedHostUpdateModel"), enumKeys(SharedHostUpdateModel::staticMetaObject)},
    };
    QStringList typeNames = types.keys();
    // Only a capitalised name after the type is read as an enum value.
    const QRegularExpression named(QStringLiteral(R"(\b(%1)\.([A-Z]\w*))").arg(typeNames.join(QLatin1Char('|'))));
    QStringList wrong;
    QHash<QString, int> references;
    for (const QmlSource &source : appQmlSources()) {
        // A file that could not be read ends the test here; otherwise its names would go
        // unchecked.
        ASSERT_TRUE(source.read) << source.where.toStdString();
        const QStringList &lines = source.lines;
        const QString &where = source.where;
        for (qsizetype i = 0; i < lines.size(); ++i) {
            // Lines are matched one at a time, which gives the line number for the report
            // directly. One line may hold several names, as in a comparison with two values.
            auto names = named.globalMatch(lines.at(i));
            while (names.hasNext()) {
                const QRegularExpressionMatch name = names.next();
                // Counted before the check, so a wrong name still shows that the type is used.
                ++references[name.captured(1)];
                // The key must belong to the very type named before the dot; the same key in
                // another model's enum does not help.
                if (!types.value(name.captured(1)).contains(name.captured(2)))
                    wrong << QStringLiteral("%1:%2: %3").arg(where).arg(i + 1).arg(name.captured(0));
            }
        }
    }
    // Each type's values are compared somewhere: the scan read the views.
    for (const QString &type : typeNames)
        EXPECT_GT(references.value(type), 0) << type.toStdString();
    // Checked once after the whole scan, so a single run lists all wrong names.
    EXPECT_TRUE(wrong.isEmpty()) << wrong.join(QLatin1Char('\n')).toStdString();
}

} // namespace
