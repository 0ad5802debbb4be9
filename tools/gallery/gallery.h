#pragma once

#include <QString>

class QWidget;

namespace Gallery {

// Addresses the gallery serves itself: a local server that never answers (pictures stay
// "loading") or answers 404 for names containing "broken" (pictures "failed"); pictures that
// should show as loaded are put in the image cache beforehand.
void startPictureServer();

// Every kit widget in every variant and state, in one column, for a window `width` wide.
QWidget *build(int width);

// A small page with an overlay open on it: "dialog" (confirmDialog), "sheet" (showSheet, with
// a toast over it).
void openOverlay(QWidget *page, const QString &which);

} // namespace Gallery
