// The Qt and standard headers most suites include, compiled once for every
// test target (tests/CMakeLists.txt). A precompiled header serves only
// compilations that define every macro it was made with, the same way, and
// none it looks at otherwise: so it is made with Qt Core's definitions alone,
// and holds neither QtTest (its headers look at which Qt modules a suite
// links, QT_WIDGETS_LIB and the like) nor SQLiteCpp (which looks at
// SQLITE_ENABLE_COLUMN_METADATA). QtTest's own headers are parsed per suite,
// over these.
#pragma once

#include <QByteArray>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QMap>
#include <QMetaEnum>
#include <QObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <QVariant>

#include <QColor>
#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QRegion>
#include <QVector4D>

#include <QAbstractItemView>
#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QSizePolicy>
#include <QWidget>

#include <sqlite3.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>
