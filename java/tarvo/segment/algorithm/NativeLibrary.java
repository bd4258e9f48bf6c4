package tarvo.segment.algorithm;

import java.io.IOException;
import java.io.InputStream;
import java.io.UncheckedIOException;
import java.nio.file.FileSystems;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.nio.file.StandardCopyOption;
import java.nio.file.attribute.PosixFilePermissions;
import java.util.Locale;
import java.util.Properties;

/**
 * Loads the native library {@code bptsegment} (once) and tells the version of this library.
 * {@link BptSegmenter} loads it on first use; nobody needs to call {@link #load()} first.
 *
 * <p>The native library is taken from the first of these places that is given:
 * <ol>
 * <li>the file named by the system property {@value #LIBRARY_PROPERTY}; a relative name is
 *     resolved against the working directory. When this file does not load, nothing else is
 *     tried.</li>
 * <li>the directories of {@code java.library.path}, as {@link System#loadLibrary} searches them;</li>
 * <li>the jar that holds this class: the resource {@code native/<os>-<arch>/<file>}, for instance
 *     {@code native/linux-x86_64/libbptsegment.so}. It is copied to a new private temporary
 *     directory (readable by its owner only), loaded from there, and deleted again at once where
 *     the system allows it (the loaded library stays mapped), otherwise when the JVM exits.</li>
 * </ol>
 * So {@code java -cp bptsegment.jar:. Example} runs with no flag on a platform the jar carries.
 */
public final class NativeLibrary {
    /** System property naming the native library file to load. */
    public static final String LIBRARY_PROPERTY = "bptsegment.library";
    /** Base name of the native library. */
    public static final String NAME = "bptsegment";

    private static String loadedFrom;

    private NativeLibrary() {}

    /**
     * Loads the native library, unless this already happened; see the class comment for where
     * it is looked for.
     *
     * @throws UnsatisfiedLinkError if no place provides a library that loads; the message names
     *                              what was tried
     */
    public static synchronized void load() {
        if (loadedFrom != null) return;
        final String named = System.getProperty(LIBRARY_PROPERTY);
        if (named != null) {
            final Path file = Paths.get(named).toAbsolutePath();
            System.load(file.toString());
            loadedFrom = file.toString();
            return;
        }
        try {
            System.loadLibrary(NAME);
            loadedFrom = "java.library.path";
            return;
        } catch (UnsatisfiedLinkError notOnPath) {
            loadedFrom = loadFromJar(notOnPath);
        }
    }

    /**
     * Where the native library was loaded from: the file named by {@value #LIBRARY_PROPERTY},
     * {@code "java.library.path"}, or {@code "jar:"} and the resource path; {@code null} before
     * it is loaded.
     *
     * @return a description of the place, or {@code null}
     */
    public static synchronized String loadedFrom() {
        return loadedFrom;
    }

    /**
     * The version of this library, as the jar was built with it, for instance {@code "0.1.0"}.
     *
     * @return the version, or {@code "unknown"} when the build left no version behind
     */
    public static String version() {
        try (InputStream in = NativeLibrary.class.getResourceAsStream("bptsegment.properties")) {
            if (in == null) return "unknown";
            final Properties properties = new Properties();
            properties.load(in);
            return properties.getProperty("version", "unknown");
        } catch (IOException e) {
            return "unknown";
        }
    }

    /**
     * The resource path at which a jar carries the native library for the running platform, for
     * instance {@code "native/linux-x86_64/libbptsegment.so"}.
     *
     * @return the path, without a leading slash
     */
    public static String resourcePath() {
        return "native/" + platform() + "/" + System.mapLibraryName(NAME);
    }

    /** The platform as the jar names it: operating system and processor, as in "linux-x86_64". */
    static String platform() {
        final String os = System.getProperty("os.name", "").toLowerCase(Locale.ROOT);
        final String arch = System.getProperty("os.arch", "").toLowerCase(Locale.ROOT);
        final String osName = os.startsWith("linux") ? "linux"
            : os.startsWith("mac") || os.startsWith("darwin") ? "macos"
            : os.startsWith("windows") ? "windows"
            : os.replaceAll("[^a-z0-9]", "");
        final String archName = switch (arch) {
            case "amd64", "x86_64", "x64" -> "x86_64";
            case "aarch64", "arm64" -> "aarch64";
            default -> arch.replaceAll("[^a-z0-9_]", "");
        };
        return osName + "-" + archName;
    }

    private static String loadFromJar(UnsatisfiedLinkError notOnPath) {
        final String resource = resourcePath();
        try (InputStream in = NativeLibrary.class.getClassLoader().getResourceAsStream(resource)) {
            if (in == null) {
                throw linkError("the native library " + NAME + " was not found: " + LIBRARY_PROPERTY
                    + " is not set, java.library.path does not provide it (" + notOnPath.getMessage()
                    + ") and the jar holds no " + resource + " for this platform", notOnPath);
            }
            final Path file = extract(in);
            try {
                System.load(file.toString());
            } finally {
                deleteOrLater(file);
                deleteOrLater(file.getParent());
            }
            return "jar:" + resource;
        } catch (IOException | UncheckedIOException e) {
            throw linkError("the native library " + resource + " of the jar could not be copied to a temporary file: "
                + e.getMessage(), e);
        }
    }

    private static Path extract(InputStream in) throws IOException {
        final boolean posix = FileSystems.getDefault().supportedFileAttributeViews().contains("posix");
        final Path dir = posix
            ? Files.createTempDirectory(NAME, PosixFilePermissions.asFileAttribute(PosixFilePermissions.fromString("rwx------")))
            : Files.createTempDirectory(NAME);
        final Path file = dir.resolve(System.mapLibraryName(NAME));
        Files.copy(in, file, StandardCopyOption.REPLACE_EXISTING);
        return file;
    }

    private static void deleteOrLater(Path path) {
        try {
            Files.deleteIfExists(path);
        } catch (IOException e) {
            path.toFile().deleteOnExit();
        }
    }

    private static UnsatisfiedLinkError linkError(String message, Throwable cause) {
        final UnsatisfiedLinkError error = new UnsatisfiedLinkError(message);
        error.initCause(cause);
        return error;
    }
}
