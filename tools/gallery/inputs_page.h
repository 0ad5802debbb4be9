#pragma once

class QWidget;

namespace Gallery {

// The form inputs in their states (rest, hover, focused, error, disabled) in the theme the
// application shows, for a window `width` wide: QorInput, TagInput, CountryField (its sheet
// opens from the page's country fields), Segmented and FieldBlock.
QWidget *inputsPage(int width);

} // namespace Gallery
