// The version dialog of the preview control library (dialog 1): the
// product's name and version with an OK button, modal, without owner.
#pragma once

#include <functional>

void RQraShowVersionDialog();
// Tests put something else in the dialog's place; returns the previous
// one (empty: the dialog itself).
std::function<void()> RQraSetVersionDialog(std::function<void()> dialog);
