package tarvo.segment.algorithm;

import java.io.FileNotFoundException;
import java.io.IOException;
import java.io.InputStream;
import java.net.MalformedURLException;
import java.net.URL;
import java.net.URLConnection;
import java.nio.ByteBuffer;
import java.nio.channels.FileChannel;
import java.nio.channels.FileLock;
import java.nio.channels.OverlappingFileLockException;
import java.nio.charset.StandardCharsets;
import java.nio.file.DirectoryStream;
import java.nio.file.FileSystems;
import java.nio.file.Files;
import java.nio.file.LinkOption;
import java.nio.file.NoSuchFileException;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.nio.file.StandardOpenOption;
import java.nio.file.attribute.PosixFilePermissions;
import java.nio.file.attribute.UserPrincipal;
import java.util.Locale;
import java.util.Properties;

/**
 * Loads the native library {@code bptsegment} (once) and tells the version of this library.
 * {@link BptSegmenter} loads it when its first object is made; nobody needs to call
 * {@link #load()} first.
 *
 * <p>The native library is taken from the first of these places that is given:
 * <ol>
 * <li>the file named by the system property {@value #LIBRARY_PROPERTY}; a relative name is
 *     resolved against the working directory. When this file does not load, nothing else is
 *     tried.</li>
 * <li>the jar that holds this class: its entry {@code native/<os>-<arch>/<file>}, for instance
 *     {@code native/linux-x86_64/libbptsegment.so} or {@code native/linux-aarch64/libbptsegment.so}
 *     (the processor as {@code os.arch} names it). It is copied into a new private folder of the
 *     temporary directory (readable by its owner only), loaded from there, and deleted again at
 *     once where the system allows it (the loaded library stays mapped). A folder that a process
 *     left behind because it ended during the copy is removed by the next load anywhere; a lock
 *     file inside each folder tells whether its process still runs. When the copy fails (a full
 *     disk, for instance) its file is removed and loading fails: nothing else is tried.</li>
 * <li>only when the jar holds no native library for this platform: the directories of
 *     {@code java.library.path}, as {@link System#loadLibrary} searches them.</li>
 * </ol>
 * So {@code java -cp bptsegment.jar:. Example} runs with no flag on a platform the jar carries,
 * and a {@code libbptsegment.so} that lies in the working directory or elsewhere on the library
 * path is never loaded in place of the jar's own.
 *
 * <p>A library once loaded must report the version of this jar ({@link #version()}); a stale or
 * foreign library that reports another version, or none, is refused with an
 * {@link UnsatisfiedLinkError} whose one-line message names the file and both versions. Since the
 * virtual machine cannot unload it, every later attempt fails with the same message.
 */
public final class NativeLibrary {
    /** System property naming the native library file to load. */
    public static final String LIBRARY_PROPERTY = "bptsegment.library";
    /** Base name of the native library. */
    public static final String NAME = "bptsegment";

    /** Start of the name of each extraction folder in the temporary directory. */
    static final String FOLDER_PREFIX = NAME + "-native-";
    /** The lock file inside an extraction folder, held while its process runs. */
    static final String LOCK_FILE = "lock";

    private static String loadedFrom;
    /** Why a loaded library was refused: it stays in the process, so loading stays refused. */
    private static String refusal;
    /** An extraction whose copy the system would not delete while loaded: its lock stays held. */
    private static Extraction kept;

    private NativeLibrary() {}

    /**
     * Loads the native library, unless this already happened; see the class comment for where
     * it is looked for.
     *
     * @throws UnsatisfiedLinkError if no place provides a library that loads, or the library
     *                              that loaded is not the one of this jar; the one-line message
     *                              names what was tried
     */
    public static synchronized void load() {
        if (loadedFrom != null) return;
        if (refusal != null) throw new UnsatisfiedLinkError(refusal);
        final String named = System.getProperty(LIBRARY_PROPERTY);
        if (named != null) {
            if (named.isBlank()) throw new UnsatisfiedLinkError("the system property " + LIBRARY_PROPERTY + " is empty");
            final Path file = Paths.get(named).toAbsolutePath();
            System.load(file.toString());
            checkVersion(file.toString());
            loadedFrom = file.toString();
            return;
        }
        final String resource = resourcePath();
        final URL own = ownEntry(resource);
        final InputStream in = own == null ? null : openOrNull(own);
        if (in != null) {
            loadFromJar(resource, in);
            loadedFrom = "jar:" + resource;
            return;
        }
        try {
            System.loadLibrary(NAME);
        } catch (UnsatisfiedLinkError notOnPath) {
            throw linkError("the native library " + NAME + " was not found: " + LIBRARY_PROPERTY + " is not set, the jar "
                + "holds no " + resource + " for this platform and java.library.path does not provide it ("
                + notOnPath.getMessage() + ")", notOnPath);
        }
        checkVersion("the " + System.mapLibraryName(NAME) + " of java.library.path");
        loadedFrom = "java.library.path";
    }

    /**
     * Where the native library was loaded from: the file named by {@value #LIBRARY_PROPERTY},
     * {@code "jar:"} and the entry's path, or {@code "java.library.path"}; {@code null} before
     * it is loaded.
     *
     * @return a description of the place, or {@code null}
     */
    public static synchronized String loadedFrom() {
        return loadedFrom;
    }

    /**
     * The version of this library, as the jar was built with it, for instance {@code "0.2.0"}.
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
     * The path at which a jar carries the native library for the running platform, for instance
     * {@code "native/linux-x86_64/libbptsegment.so"}.
     *
     * @return the path, without a leading slash
     */
    public static String resourcePath() {
        return "native/" + platform() + "/" + System.mapLibraryName(NAME);
    }

    /** The platform as the jar names it: operating system and processor, as in "linux-x86_64". */
    static String platform() {
        return platform(System.getProperty("os.name", ""), System.getProperty("os.arch", ""));
    }

    /** The platform name for the given values of os.name and os.arch. */
    static String platform(String osName, String osArch) {
        final String os = osName.toLowerCase(Locale.ROOT);
        final String arch = osArch.toLowerCase(Locale.ROOT);
        final String system = os.startsWith("linux") ? "linux"
            : os.startsWith("mac") || os.startsWith("darwin") ? "macos"
            : os.startsWith("windows") ? "windows"
            : os.replaceAll("[^a-z0-9]", "");
        final String processor = switch (arch) {
            case "amd64", "x86_64", "x64" -> "x86_64";
            case "aarch64", "arm64" -> "aarch64";
            default -> arch.replaceAll("[^a-z0-9_]", "");
        };
        return system + "-" + processor;
    }

    /** The version the loaded library reports; absent from a library older than this check. */
    private static native String nativeVersion();

    /** Refuses, for good, a loaded library that does not report the version of this jar. */
    private static void checkVersion(String where) {
        final String expected = version();
        final String reported;
        try {
            reported = nativeVersion();
        } catch (UnsatisfiedLinkError noVersion) {
            refusal = where + " is not the native library of bptsegment " + expected
                + ": it reports no version, so it is a stale or foreign build";
            throw linkError(refusal, noVersion);
        }
        if (!expected.equals(reported)) {
            refusal = where + " is the native library of bptsegment " + reported + ", but this jar is " + expected;
            throw new UnsatisfiedLinkError(refusal);
        }
    }

    /**
     * The entry of the jar (or class folder) that holds this class, never one of another jar on
     * the class path; null when its place cannot be told.
     */
    private static URL ownEntry(String entry) {
        final String self = NativeLibrary.class.getSimpleName() + ".class";
        final URL classFile = NativeLibrary.class.getResource(self);
        if (classFile == null) return null;
        final String url = classFile.toString();
        final String suffix = NativeLibrary.class.getName().replace('.', '/') + ".class";
        if (!url.endsWith(suffix)) return null;
        try {
            return new URL(url.substring(0, url.length() - suffix.length()) + entry);
        } catch (MalformedURLException e) {
            return null;
        }
    }

    /** The entry's bytes, or null when it is absent. */
    private static InputStream openOrNull(URL entry) {
        try {
            final URLConnection connection = entry.openConnection();
            connection.setUseCaches(false);  // the jar is not held open once the copy is done
            return connection.getInputStream();
        } catch (FileNotFoundException | NoSuchFileException absent) {
            return null;
        } catch (IOException e) {
            throw linkError("the native library " + entry + " of the jar cannot be read: " + e.getMessage(), e);
        }
    }

    private static void loadFromJar(String resource, InputStream in) {
        final Path temporary = Paths.get(System.getProperty("java.io.tmpdir"));
        final Extraction extraction;
        try {
            try {
                extraction = Extraction.create(temporary);
            } catch (IOException | RuntimeException e) {
                throw linkError("the native library " + resource + " of the jar cannot be copied: no folder can be made in "
                    + temporary + " (" + e + ")", e);
            }
            removeDeadExtractions(temporary, extraction.dir);
            try {
                extraction.copy(in);
            } catch (IOException | RuntimeException e) {
                extraction.delete();
                throw linkError("the native library " + resource + " of the jar could not be copied to "
                    + extraction.file + ": " + e.getMessage(), e);
            }
        } finally {
            try {
                in.close();
            } catch (IOException e) {
                // Read to its end already, or failed: either way said above.
            }
        }
        try {
            System.load(extraction.file.toString());
        } catch (UnsatisfiedLinkError e) {
            throw linkError("the native library " + resource + " of the jar does not load here: " + e.getMessage(), e);
        } finally {
            if (!extraction.delete()) kept = extraction;
        }
        checkVersion("jar:" + resource);
    }

    /**
     * Removes the extraction folders in {@code temporary} that belong to processes that ended
     * without removing them, except {@code own}. Only folders of the owner of {@code own} are
     * looked at; a folder whose lock is held, or whose owner has not yet written the lock file,
     * is left alone. Nothing here fails: a folder that cannot be examined or removed stays.
     *
     * @return how many folders were removed
     */
    static int removeDeadExtractions(Path temporary, Path own) {
        int removed = 0;
        try (DirectoryStream<Path> folders = Files.newDirectoryStream(temporary, FOLDER_PREFIX + "*")) {
            final UserPrincipal owner = Files.getOwner(own, LinkOption.NOFOLLOW_LINKS);
            for (Path folder : folders) {
                if (!folder.equals(own) && removeIfDead(folder, owner)) ++removed;
            }
        } catch (IOException | RuntimeException e) {
            // The temporary directory cannot be listed: nothing to clean.
        }
        return removed;
    }

    private static boolean removeIfDead(Path folder, UserPrincipal owner) {
        try {
            if (!Files.isDirectory(folder, LinkOption.NOFOLLOW_LINKS)) return false;
            if (!owner.equals(Files.getOwner(folder, LinkOption.NOFOLLOW_LINKS))) return false;
            final Path lockFile = folder.resolve(LOCK_FILE);
            if (!Files.isRegularFile(lockFile, LinkOption.NOFOLLOW_LINKS)) return false;
            try (FileChannel channel = FileChannel.open(lockFile, StandardOpenOption.READ, StandardOpenOption.WRITE,
                    LinkOption.NOFOLLOW_LINKS)) {
                final FileLock lock = channel.tryLock();
                if (lock == null) return false;  // its process runs
                // Empty: its process made it and has not locked it yet (or ended just then).
                if (channel.size() == 0) return false;
                try (DirectoryStream<Path> entries = Files.newDirectoryStream(folder)) {
                    for (Path entry : entries) {
                        if (!entry.getFileName().toString().equals(LOCK_FILE)) Files.delete(entry);
                    }
                }
                Files.delete(lockFile);
                lock.release();
            }
            Files.delete(folder);
            return true;
        } catch (IOException | OverlappingFileLockException | SecurityException e) {
            return false;  // in use by this very process, another user's, or not removable: left alone
        }
    }

    /**
     * A private folder in the temporary directory holding one copy of the native library, with a
     * lock file that its process holds locked from before the copy until the folder is deleted.
     * The lock file is written once locked, so an empty one belongs to a process that is still
     * starting. The operating system releases the lock when the process ends, however it ends.
     */
    static final class Extraction {
        final Path dir;
        final Path file;
        private final FileChannel lockChannel;
        private final FileLock lock;

        private Extraction(Path dir, FileChannel lockChannel, FileLock lock) {
            this.dir = dir;
            this.file = dir.resolve(System.mapLibraryName(NAME));
            this.lockChannel = lockChannel;
            this.lock = lock;
        }

        /** Makes a new folder in {@code temporary} and locks its lock file. */
        static Extraction create(Path temporary) throws IOException {
            final boolean posix = FileSystems.getDefault().supportedFileAttributeViews().contains("posix");
            final Path dir = posix
                ? Files.createTempDirectory(temporary, FOLDER_PREFIX,
                    PosixFilePermissions.asFileAttribute(PosixFilePermissions.fromString("rwx------")))
                : Files.createTempDirectory(temporary, FOLDER_PREFIX);
            final Path lockFile = dir.resolve(LOCK_FILE);
            FileChannel channel = null;
            try {
                channel = FileChannel.open(lockFile, StandardOpenOption.CREATE_NEW, StandardOpenOption.READ,
                    StandardOpenOption.WRITE);
                final FileLock lock = channel.lock();
                channel.write(ByteBuffer.wrap((ProcessHandle.current().pid() + "\n").getBytes(StandardCharsets.US_ASCII)));
                return new Extraction(dir, channel, lock);
            } catch (IOException | RuntimeException e) {
                if (channel != null) closeQuietly(channel, e);
                deleteQuietly(lockFile, e);
                deleteQuietly(dir, e);
                throw e;
            }
        }

        /** Copies the library into the folder; when that fails, the partial copy is removed. */
        void copy(InputStream in) throws IOException {
            try {
                Files.copy(in, file);
            } catch (IOException | RuntimeException e) {
                deleteQuietly(file, e);
                throw e;
            }
        }

        /**
         * Deletes the copy, the lock file and the folder, in that order, and releases the lock.
         *
         * @return false when the copy could not be deleted (a loaded library on some systems):
         *         the lock then stays held, and the next load after this process ends removes it
         */
        boolean delete() {
            try {
                Files.deleteIfExists(file);
            } catch (IOException | SecurityException e) {
                return false;
            }
            try {
                Files.deleteIfExists(dir.resolve(LOCK_FILE));
                lock.release();
                lockChannel.close();
                Files.deleteIfExists(dir);
            } catch (IOException | SecurityException e) {
                // An empty folder, or one with a released lock file: the next load removes it.
            }
            return true;
        }

        private static void deleteQuietly(Path path, Exception cause) {
            try {
                Files.deleteIfExists(path);
            } catch (IOException | SecurityException e) {
                cause.addSuppressed(e);
            }
        }

        private static void closeQuietly(FileChannel channel, Exception cause) {
            try {
                channel.close();
            } catch (IOException e) {
                cause.addSuppressed(e);
            }
        }
    }

    private static UnsatisfiedLinkError linkError(String message, Throwable cause) {
        final UnsatisfiedLinkError error = new UnsatisfiedLinkError(message);
        error.initCause(cause);
        return error;
    }
}
