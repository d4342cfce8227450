#pragma once

class QStyle;

// The program's style: Fusion, whose standard icons are read when first drawn.
QStyle* make_app_style();
