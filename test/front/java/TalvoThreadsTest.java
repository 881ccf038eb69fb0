import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;
import java.util.Set;
import java.util.concurrent.ConcurrentLinkedQueue;
import java.util.concurrent.CyclicBarrier;
import org.kelm.pratum.quill.talvo.TalvoUtil;

/**
 * Document cycles from several Java threads at once, against the built libtalvo_dll.so.
 *
 * <p>The library keeps one document cycle for the whole process, so cycles that overlap replace one
 * another's document: a page may land in another thread's document, and a generatePatternFile may find
 * the cycle already ended. What must hold is that the JVM survives, that every call answers with one
 * of the codes of its method, that every file reported as written is the complete file of one page, and
 * that the library works as before once the threads are done.
 *
 * <p>Arguments: the pattern-space description, a private work directory (see run_jvm_test.sh).
 */
public final class TalvoThreadsTest {
    private static final int OK = TalvoUtil.RESULT_OK;
    private static final int THREADS = 6;
    private static final int CYCLES = 4;
    private static int failures = 0;

    public static void main(String[] args) throws Exception {
        Path space = Path.of(args[0]);
        Path work = Path.of(args[1]);

        Path reference = work.resolve("reference.ps");
        expect(cycle(space, reference, new ArrayList<>()), OK, "a cycle on one thread");
        List<String> wanted = readLines(reference);
        check(complete(wanted) && wanted.contains("%%Pages: 1"), "the one-thread cycle writes a complete file");

        ConcurrentLinkedQueue<String> problems = new ConcurrentLinkedQueue<>();
        ConcurrentLinkedQueue<Path> written = new ConcurrentLinkedQueue<>();
        CyclicBarrier start = new CyclicBarrier(THREADS);
        List<Thread> threads = new ArrayList<>();
        for (int t = 0; t < THREADS; t++) {
            final int id = t;
            Thread thread = new Thread(() -> {
                try {
                    start.await();
                    for (int c = 0; c < CYCLES; c++) {
                        Path out = work.resolve("thread" + id + "_" + c + ".ps");
                        List<String> codes = new ArrayList<>();
                        cycle(space, out, codes);
                        if (codes.get(2).equals("generatePatternFile 4")) written.add(out);
                        if (!codes.get(0).equals("createDoc 4")
                            || !Set.of("addPage 4", "addPage 1").contains(codes.get(1))
                            || !Set.of("generatePatternFile 4", "generatePatternFile 2").contains(codes.get(2)))
                            problems.add(out.getFileName() + ": " + codes);
                    }
                } catch (Throwable e) {
                    problems.add("thread " + id + ": " + e);
                }
            });
            threads.add(thread);
            thread.start();
        }
        for (Thread thread : threads) thread.join();

        check(problems.isEmpty(), "every call of every thread answers with a code of its method: " + problems);
        check(!written.isEmpty(), "some overlapping cycles write their file: " + written.size());
        for (Path out : written) {
            // The page is the same in every thread, and a document holds it at most once.
            List<String> lines = readLines(out);
            check(lines.equals(wanted) || (complete(lines) && lines.contains("%%Pages: 0")),
                  out.getFileName() + " is the complete file of the page, or of no page");
        }

        Path after = work.resolve("after.ps");
        expect(cycle(space, after, new ArrayList<>()), OK, "a cycle on one thread after the others");
        check(readLines(after).equals(wanted), "it writes the same file as before");

        System.out.println(failures == 0 ? "all checks passed" : failures + " checks failed");
        System.exit(failures == 0 ? 0 : 1);
    }

    // One full cycle with the same page every time; codes receives each call's result.
    private static int cycle(Path space, Path out, List<String> codes) {
        int created = TalvoUtil.createDoc("doc", space.toString(), "", TalvoUtil.ORIGIN_BOTTOM_LEFT, false);
        codes.add("createDoc " + created);
        int added = TalvoUtil.addPage("page", "", TalvoUtil.UNIT_MILLIMETRES, 100, 50, 10, 20, "1.0.0.0",
                                      new float[][] {{5f, 5f, 20f, 10f}}, false, null, true, "1.0.0.0", "8", false);
        codes.add("addPage " + added);
        int generated = TalvoUtil.generatePatternFile(out.toString(), false);
        codes.add("generatePatternFile " + generated);
        return created == OK && added == OK ? generated : -1;
    }

    // PostScript from its header to its end-of-file comment.
    private static boolean complete(List<String> lines) {
        List<String> text = lines.stream().filter(l -> !l.isBlank()).toList();
        return !text.isEmpty() && text.get(0).startsWith("%!PS-Adobe") && text.get(text.size() - 1).equals("%%EOF");
    }

    private static List<String> readLines(Path file) throws IOException {
        List<String> lines = new ArrayList<>();
        for (String line : Files.readAllLines(file, StandardCharsets.ISO_8859_1))
            if (!line.startsWith("%%CreationDate")) lines.add(line);
        return lines;
    }

    private static void expect(int actual, int wanted, String what) {
        check(actual == wanted, what + " -> " + actual + (actual == wanted ? "" : " (wanted " + wanted + ")"));
    }

    private static synchronized void check(boolean ok, String what) {
        if (!ok) failures++;
        System.out.println((ok ? "ok:   " : "FAIL: ") + what);
    }
}
