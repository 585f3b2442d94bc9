// The library headers plus what the views' models and the QML module's generated files include.
#pragma once

#include "Core.h"

#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QThreadPool>
#include <QUuid>
