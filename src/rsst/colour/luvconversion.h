#ifndef BPT_RSST_COLOUR_LUVCONVERSION_H
#define BPT_RSST_COLOUR_LUVCONVERSION_H

// The RGB to CIE L*u*v* conversion of one colour, shared by the engine's input conversion
// (M_RSST::convertRgb2Luv), the zone means of the interactive stage and the refined mode.
// A colour whose Y is 0 (black) gives 0, 0, 0.

namespace bpt::colour {

void rgbToLuv(unsigned char red, unsigned char green, unsigned char blue, double& L, double& u, double& v);

}  // namespace bpt::colour

#endif
