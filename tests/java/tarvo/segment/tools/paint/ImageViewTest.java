package tarvo.segment.tools.paint;

import static org.junit.jupiter.api.Assertions.assertEquals;

import java.awt.Point;
import java.awt.image.BufferedImage;

import org.junit.jupiter.api.Test;

/** Zoom and fit of the view: the pixel under the pointer stays put, fit centres the photo. */
class ImageViewTest {
    private static final ImageView.StrokeInput NO_INPUT = new ImageView.StrokeInput() {
        @Override
        public void begin(boolean background, int x, int y) {}

        @Override
        public void extend(int x, int y) {}

        @Override
        public void end() {}

        @Override
        public void zoomed(double scale) {}
    };

    private static ImageView viewOf(int viewWidth, int viewHeight, int imageWidth, int imageHeight) {
        final ImageView view = new ImageView(NO_INPUT);
        view.setSize(viewWidth, viewHeight);
        view.show(new BufferedImage(imageWidth, imageHeight, BufferedImage.TYPE_INT_RGB),
            new BufferedImage(imageWidth, imageHeight, BufferedImage.TYPE_INT_ARGB));
        return view;
    }

    @Test
    void fitScalesToTheTighterSideAndCentres() {
        final ImageView view = viewOf(400, 300, 200, 100);
        assertEquals(2.0, view.scale());
        assertEquals(new Point(0, 0), view.imagePixel(new Point(0, 50)));
        assertEquals(new Point(199, 99), view.imagePixel(new Point(399, 249)));
        assertEquals(new Point(0, -1), view.imagePixel(new Point(0, 49)), "the band above the photo");
    }

    @Test
    void zoomKeepsThePixelUnderThePointerAndActualSizeShowsOnePixelEach() {
        final ImageView view = viewOf(400, 300, 200, 100);
        final Point pointer = new Point(123, 77);
        final Point under = view.imagePixel(pointer);
        for (double factor : new double[] {1.25, 1.25, 3, 0.1, 1000}) {
            view.zoomAbout(factor, pointer.x, pointer.y);
            assertEquals(under, view.imagePixel(pointer), "after zooming by " + factor);
        }
        assertEquals(ImageView.MAX_SCALE, view.scale(), "the zoom is bounded");
        view.actualSize();
        assertEquals(1.0, view.scale(), 1e-12);
        final Point centre = view.imagePixel(new Point(200, 150));
        assertEquals(centre, view.imagePixel(view.viewPoint(centre.x, centre.y)), "a pixel's centre lies in it");
        assertEquals(new Point(centre.x + 1, centre.y), view.imagePixel(new Point(201, 150)));
        view.fit();
        assertEquals(2.0, view.scale());
    }
}
