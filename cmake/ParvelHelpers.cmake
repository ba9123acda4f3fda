# Precompiled Qt headers shared by every target: most of the build time of a Qt
# project goes into parsing the same Qt headers again for each file.
set(PARVEL_PCH_HEADERS
  <QtCore/QObject> <QtCore/QString> <QtCore/QStringList> <QtCore/QList> <QtCore/QHash>
  <QtCore/QVariant> <QtCore/QDateTime> <QtCore/QByteArray> <QtCore/QUrl> <QtCore/QPointer>
  <QtCore/QTimer> <optional> <vector> <memory> <functional> <string>)

function(parvel_use_pch target)
  target_precompile_headers(${target} PRIVATE ${PARVEL_PCH_HEADERS})
endfunction()
