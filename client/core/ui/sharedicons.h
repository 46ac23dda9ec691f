#pragma once

#include <QIcon>
#include <QString>

#include <functional>

// One icon per key for the whole program: boxes and windows that show the
// same picture share it, so the toolkit's cache holds one set of its scaled
// copies instead of one per control. `make` draws it the first time; the
// icons go with the application.
QIcon SharedIcon(const QString &key, const std::function<QIcon()> &make);
