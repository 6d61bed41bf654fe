// The Qt Core and standard headers the program's code includes, compiled once
// for every library and program of it (cmake/Precompiled.cmake). Qt Core's
// alone: a precompiled header serves only compilations that define every
// macro it was made with, and each layer still names the Qt modules beyond
// Core it uses, so a window class cannot creep into the table layer unseen.
#pragma once

#include <QByteArray>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QUrl>
#include <QVariant>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>
