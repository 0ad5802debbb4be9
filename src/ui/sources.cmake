list(APPEND ZV_UI_SOURCES
)
list(APPEND ZV_UI_SOURCES
    ui/motion.h ui/motion.cpp
    ui/motion_painters.h ui/motion_painters.cpp
    ui/kit/kit.h
    ui/kit/accessibility.h ui/kit/accessibility.cpp
    ui/kit/avatar.h ui/kit/avatar.cpp
    ui/kit/btn.h ui/kit/btn.cpp
    ui/kit/card.h ui/kit/card.cpp
    ui/kit/chips.h ui/kit/chips.cpp
    ui/kit/feedback.h ui/kit/feedback.cpp
    ui/kit/flag.h ui/kit/flag.cpp
    ui/kit/flow_layout.h ui/kit/flow_layout.cpp
    ui/kit/headings.h ui/kit/headings.cpp
    ui/kit/icon.h ui/kit/icon.cpp
    ui/kit/image_loader.h ui/kit/image_loader.cpp
    ui/kit/images.h ui/kit/images.cpp
    ui/kit/layout.h ui/kit/layout.cpp
    ui/kit/links.h ui/kit/links.cpp
    ui/kit/pressable.h ui/kit/pressable.cpp
    ui/kit/shadow.h ui/kit/shadow.cpp
    ui/kit/sheet.h ui/kit/sheet.cpp
    ui/kit/skeletons.h ui/kit/skeletons.cpp
    ui/kit/spinner.h ui/kit/spinner.cpp
    ui/kit/text.h ui/kit/text.cpp
    ui/common/toast.h ui/common/toast.cpp
)
# Form inputs and pickers.
list(APPEND ZV_UI_SOURCES
    ui/inputs/editors.h ui/inputs/editors.cpp
    ui/inputs/input_frame.h ui/inputs/input_frame.cpp
    ui/inputs/qor_input.h ui/inputs/qor_input.cpp
    ui/inputs/tag_input.h ui/inputs/tag_input.cpp
    ui/inputs/country_field.h ui/inputs/country_field.cpp
    ui/inputs/segmented.h ui/inputs/segmented.cpp
    ui/inputs/field_block.h ui/inputs/field_block.cpp
)
