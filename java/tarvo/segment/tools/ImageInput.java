package tarvo.segment.tools;

import java.awt.image.BufferedImage;
import java.awt.image.DataBuffer;
import java.awt.image.MultiPixelPackedSampleModel;
import java.awt.image.SampleModel;
import java.io.IOException;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.Iterator;
import java.util.List;

import javax.imageio.ImageIO;
import javax.imageio.ImageReadParam;
import javax.imageio.ImageReader;
import javax.imageio.ImageTypeSpecifier;
import javax.imageio.stream.ImageInputStream;

/**
 * Reads an image file as ImageIO does, but in two steps and without hiding damage: the header
 * first, which a check may refuse before any pixel is decoded, then the pixels, with every
 * warning of the decoder (a truncated or corrupt file) collected. A damaged file is refused
 * unless damage is accepted; then the decoder's warnings are given back and, where it stops
 * part way, the pixels it decoded are kept (the rest is black).
 */
final class ImageInput {
    /** A refusal or failure, in a few words without the file name. */
    static final class Problem extends Exception {
        private static final long serialVersionUID = 1L;

        Problem(String message) {
            super(message);
        }
    }

    /** Looks at the header: width, height and the bytes a pixel of the decoded image. */
    @FunctionalInterface
    interface HeaderCheck {
        void check(int width, int height, double decodedBytesPerPixel) throws Problem;
    }

    /** A decoded image and the decoder's warnings (empty for a sound file). */
    record Decoded(BufferedImage image, List<String> warnings) {}

    /** What the tool says when it refuses a damaged file. */
    static final String DAMAGED = "damaged or truncated image";

    private ImageInput() {}

    /**
     * Reads the image of a file.
     *
     * @throws Problem     when it is no image this Java reads, the check refuses its header, or
     *                     it is damaged and damage is not accepted
     * @throws IOException when the file cannot be read at all
     */
    static Decoded read(Path file, boolean acceptDamaged, HeaderCheck check) throws Problem, IOException {
        try (ImageInputStream in = ImageIO.createImageInputStream(file.toFile())) {
            if (in == null) throw new IOException("no input stream for the file");
            final Iterator<ImageReader> readers = ImageIO.getImageReaders(in);
            if (!readers.hasNext()) throw new Problem("not an image in a format this Java can read");
            final ImageReader reader = readers.next();
            try {
                return decode(reader, in, acceptDamaged, check);
            } finally {
                reader.dispose();
            }
        }
    }

    private static Decoded decode(ImageReader reader, ImageInputStream in, boolean acceptDamaged, HeaderCheck check)
            throws Problem, IOException {
        reader.setInput(in, true, true);
        final int width;
        final int height;
        final ImageTypeSpecifier type;
        try {
            width = reader.getWidth(0);
            height = reader.getHeight(0);
            final Iterator<ImageTypeSpecifier> types = reader.getImageTypes(0);
            type = types != null && types.hasNext() ? types.next() : null;
        } catch (IOException | RuntimeException e) {
            throw new Problem("cannot read the image header: " + e.getMessage());
        }
        check.check(width, height, bytesPerPixel(type));
        final List<String> warnings = new ArrayList<>();
        reader.addIIOReadWarningListener((source, warning) -> warnings.add(warning));
        final ImageReadParam param = reader.getDefaultReadParam();
        // With damage accepted, the pixels go into an image of our own, which keeps what the
        // decoder wrote before it stopped.
        final BufferedImage destination = acceptDamaged && type != null ? type.createBufferedImage(width, height) : null;
        if (destination != null) param.setDestination(destination);
        BufferedImage image;
        try {
            image = reader.read(0, param);
        } catch (IOException | RuntimeException e) {
            if (FailureText.causedByOutOfMemory(e)) throw new OutOfMemoryError("decoding the image");
            final String stop = "the decoder stopped: " + e.getMessage();
            if (destination == null) {
                throw new Problem(DAMAGED + " (" + stop + ")" + (acceptDamaged ? "" : "; --accept-damaged takes what can be read"));
            }
            warnings.add(stop);
            image = destination;
        }
        if (!warnings.isEmpty() && !acceptDamaged) {
            throw new Problem(DAMAGED + " (the decoder says: " + String.join("; ", warnings)
                + "); --accept-damaged takes what can be read");
        }
        return new Decoded(image, List.copyOf(warnings));
    }

    /** The bytes a pixel of the image the reader decodes into; 4 when it does not say. */
    static double bytesPerPixel(ImageTypeSpecifier type) {
        if (type == null) return 4;
        final SampleModel model = type.getSampleModel(1, 1);
        if (model instanceof MultiPixelPackedSampleModel packed) return packed.getPixelBitStride() / 8.0;
        return model.getNumDataElements() * DataBuffer.getDataTypeSize(model.getDataType()) / 8.0;
    }
}
