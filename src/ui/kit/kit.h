#pragma once

// The widget kit in one include: every page is built from these.
//
//   layout.h     isSm/isMd/isLg, onBreakpoint, maxW, lite, dur, SingleChildLayout, setCollapsed
//   links.h      openUrl (mailto/http/https only), openRoute
//   sheet.h      showSheet<T>, confirmDialog
//   text.h       ColorSpec, Txt (plain text), paintLine, mix/withAlpha
//   pressable.h  Pressable, the interactive base
//   btn.h        Btn (BtnKind, BtnSize), IconBtn
//   chips.h      QorChip, TagChip, QorBadge, CountryChip, CountryAll
//   card.h       QorCard, ListBox, Row2
//   avatar.h     Avatar, VerifiedMark
//   flag.h       Flag
//   flow_layout.h FlowLayout (wrapping rows)
//   icon.h       Ico, paintIcon
//   images.h     CoverImage, SafeImage   (image_loader.h: the shared loader, trustedUrl)
//   feedback.h   Notice, EmptyState, PendingHint
//   spinner.h    Spinner
//   skeletons.h  ListSkeleton, FormSkeleton
//   headings.h   SideHead, FormSection, Logo
//   shadow.h     painted shadows (BoxShadow, ShadowCaster)
//   ui/motion.h  Reveal, Skeleton, HeroBackdrop, CountUp, BounceText, ShakeBox, KenteThin,
//                DiamondMark, Motion (the motion switch), Tween

#include "ui/kit/avatar.h"
#include "ui/kit/btn.h"
#include "ui/kit/card.h"
#include "ui/kit/chips.h"
#include "ui/kit/feedback.h"
#include "ui/kit/flag.h"
#include "ui/kit/flow_layout.h"
#include "ui/kit/headings.h"
#include "ui/kit/icon.h"
#include "ui/kit/images.h"
#include "ui/kit/layout.h"
#include "ui/kit/links.h"
#include "ui/kit/pressable.h"
#include "ui/kit/sheet.h"
#include "ui/kit/skeletons.h"
#include "ui/kit/spinner.h"
#include "ui/kit/text.h"
#include "ui/motion.h"
