#pragma once
#include "escpos_document.h"

#include <QImage>
#include <QString>

namespace velquarin::sim {

// Plain text of a job for people and tests. Each line is a style gutter
// ("B" bold, "2" double width and height, "W"/"H" double width/height only),
// "|", then the line as the printer places it on `columns` character cells
// (alignment applied, long lines wrapped). Images, QR codes, cuts and the
// drawer are bracketed placeholders; warnings follow at the end ("! ...").
QString renderText(const EscPosDocument &doc, int columns = 48);

// The job as the paper would show it: 12 x 24 pixel cells, `columns` wide,
// the raster images and the QR codes drawn.
QImage renderPng(const EscPosDocument &doc, int columns = 48);

}  // namespace velquarin::sim
