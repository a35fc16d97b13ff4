#pragma once

#include <QWidget>
#include <QtWidgets/QLabel>

#include "ui/Messages.h"
