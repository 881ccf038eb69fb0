import java.io.BufferedReader;
import java.io.IOException;
import java.io.InputStreamReader;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;
import java.util.Map;
import java.util.TreeMap;
import org.kelm.pratum.quill.talvo.TalvoUtil;

/**
 * Whole document cycles against the built libtalvo_dll.so, in a real JVM.
 *
 * <p>Arguments: the pattern-space description, the dotra program, a private work directory. The
 * environment (DOTRAHOME, TEMP, the registry hives) is set up by run_jvm_test.sh.
 */
public final class TalvoCycleTest {
    private static final int OK = TalvoUtil.RESULT_OK;
    private static int failures = 0;
    private static Path space;
    private static Path dotra;
    private static Path work;

    // What the engine must receive for the page of standardPage(): the A4 window is 700 x 665 dots,
    // so the page is 210 x 199 mm = 700 x 663 dots; the drawing area (10, 20, 100 x 50 mm, origin
    // bottom left) has its lower-left corner 20 mm = 66 dots up; the label sits at (14, 26) mm; the
    // clear area {5, 5, 20, 10} starts at x 15 mm with its top edge 5 mm below the area's top, at
    // 65 mm = 217 dots, so its lower edge lies 33 dots further down.
    private static final String EXPECTED_INPUT = String.join("\n",
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>",
        "<dotra version=\"1.1.1_patch1\" title=\"Talvo document\">",
        "  <page pageaddr=\"1.0.0.0\" width=\"700td\" height=\"663td\" ppc=\" \" name=\"copied\">",
        "    <setcolor r=\"0.00\" g=\"0.00\" b=\"0.00\"/>",
        "    <text text=\"1.0.0.0\" x=\"47td\" y=\"87td\" size=\"8\" font=\"Helvetica\"",
        "          fontencoding=\"Unicode\" angle=\"90.00\"/>",
        "    <drawingarea x=\"33td\" y=\"66td\" width=\"333td\" height=\"167td\"/>",
        "    <clearpattern x=\"50td\" y=\"184td\" width=\"67td\" height=\"33td\"/>",
        "  </page>",
        "</dotra>", "");

    public static void main(String[] args) throws Exception {
        if (args[0].equals("verbose-child")) {
            verboseChild(Path.of(args[1]), Path.of(args[2]));
            return;
        }
        if (args[0].equals("cycle-child")) {
            space = Path.of(args[1]);
            cycle(Path.of(args[2]));
            expect(barePage("1.0.0.9"), TalvoUtil.RESULT_PAGE_REFUSED, "addPage after the cycle ended");
            expect(TalvoUtil.createDoc("", space + ".absent", "", 1, false), TalvoUtil.RESULT_NO_PATTERN_SPACE,
                   "createDoc with a missing description");
            expect(TalvoUtil.generatePatternFile(args[2] + ".none", false), TalvoUtil.RESULT_GENERATION_FAILED,
                   "generatePatternFile after the failed createDoc");
            System.exit(failures == 0 ? 0 : 1);
        }
        space = Path.of(args[0]);
        dotra = Path.of(args[1]);
        work = Path.of(args[2]);

        Path first = work.resolve("first.ps");
        cycle(first);
        Path expected = engineOutputFor(EXPECTED_INPUT, "expected");
        check(readLines(first).equals(readLines(expected)),
              "the pattern file is what the engine makes of the hand-computed page");
        // The one-dot font writes one string of dot letters per pattern row, blank up to the first
        // column: the drawing area is 333 x 167 steps, so 168 rows of 334 dots from column 33.
        List<String> rows = dotRows(first);
        check(rows.size() == 168, "the page carries 168 rows of dots: " + rows.size());
        check(!rows.isEmpty() && rows.stream().allMatch(r -> r.matches("\\( {33}[ruld].*")),
              "every row of dots starts at column 33");
        refusals();
        patternCoordinates();
        clearAreas();
        Path pdf = work.resolve("first.pdf");
        cycle(pdf);
        check(Files.readString(pdf, StandardCharsets.ISO_8859_1).startsWith("%PDF-"), "an output named .pdf is PDF");
        Path second = work.resolve("second.ps");
        cycle(second);
        check(readLines(second).equals(readLines(first)), "a second cycle in the same process gives the same file");
        check(listTemp().isEmpty(), "no temporary input file stays behind");
        verboseLines();
        keptInput();
        pictures();
        loopingPicture();
        labelPrints();
        everyElementKnown();

        System.out.println(failures == 0 ? "all checks passed" : failures + " checks failed");
        System.exit(failures == 0 ? 0 : 1);
    }

    // The drawing area must carry the pattern of its place in the plane: page 1.0.0.0 starts at
    // (8388608, 0), the A4 window at offset (0, 0), and the area's top-left dot is page column 33, row
    // 663 + 1 - 168 - 66 = 430, which is pattern row 431. Raw pattern placed there by hand, both without
    // the null-pattern border (-.), gives the same dots.
    private static void patternCoordinates() throws Exception {
        Path out = work.resolve("nullfree.ps");
        expect(TalvoUtil.createDoc("", space.toString(), "-.", TalvoUtil.ORIGIN_BOTTOM_LEFT, false), OK, "createDoc -.");
        expect(standardPage("1.0.0.0"), OK, "addPage for the coordinates");
        expect(TalvoUtil.generatePatternFile(out.toString(), false), OK, "generatePatternFile -.");
        String raw = EXPECTED_INPUT.replace(
            "<drawingarea x=\"33td\" y=\"66td\" width=\"333td\" height=\"167td\"/>",
            "<pattern x=\"33td\" y=\"66td\" width=\"333td\" height=\"167td\" patseg=\"1\" patx=\"33\" "
                + "paty=\"431\" patsec=\"0\"/>");
        check(!raw.equals(EXPECTED_INPUT), "the raw-pattern page differs from the drawing-area page");
        List<String> rows = dotRows(out);
        check(rows.size() == 168 && rows.equals(dotRows(engineOutputFor(raw, "raw", "-."))),
              "the drawing area carries the pattern at its coordinates in the plane");
    }

    // A clear area is placed relative to the drawing area's top-left corner, its offsets growing right
    // and down in both origin systems. {6, 9, 21, 30} mm is 20 dots right and 30 dots down, 70 x 100
    // steps; the engine blanks both edges of a rectangle, so the area's rows 30-130 and columns 20-90
    // lose their dots. The drawing area (99 x 60 mm at x 12 and y 21 from the bottom or 24 from the top)
    // and the rectangle are whole dots, so no rounding blurs the result.
    private static void clearAreas() throws Exception {
        int[][] cases = {{TalvoUtil.ORIGIN_BOTTOM_LEFT, 21}, {TalvoUtil.ORIGIN_TOP_LEFT, 24}};
        for (int[] c : cases) {
            String what = "origin " + c[0];
            Path out = work.resolve("clear" + c[0] + ".ps");
            expect(TalvoUtil.createDoc("", space.toString(), "", c[0], false), OK, "createDoc with " + what);
            expect(TalvoUtil.addPage("", "", TalvoUtil.UNIT_MILLIMETRES, 99, 60, 12, c[1], "1.0.0.0",
                                     new float[][] {{6f, 9f, 21f, 30f}}, false, null, false, "1.0.0.0", "8", false),
                   OK, "addPage with a clear area, " + what);
            expect(TalvoUtil.generatePatternFile(out.toString(), false), OK, "generatePatternFile, " + what);
            String cleared = clearedCells(out);
            check(cleared.equals("rows 30-130, columns 20-90"),
                  what + ": the clear area blanks exactly its rectangle of the drawing area: " + cleared);
        }
    }

    // A page with a background picture (the photo, at the page's origin, one point per pixel) and a logo
    // (the EPS, scaled into the box addPage gives it): both print, each where the engine input puts it.
    // The page is rendered at 72 dpi, one pixel per point, and read back as a PPM.
    private static void pictures() throws Exception {
        Path examples = Path.of(System.getenv("DOTRAHOME"), "examples", "pictures");
        Path out = work.resolve("pictures.ps");
        expect(TalvoUtil.createDoc("", space.toString(), "", TalvoUtil.ORIGIN_BOTTOM_LEFT, false), OK,
               "createDoc for pictures");
        expect(TalvoUtil.addPage("", examples.resolve("photo.jpg").toString(), TalvoUtil.UNIT_MILLIMETRES, 100, 50,
                                 100, 150, "1.0.0.0", null, true, examples.resolve("logo.eps").toString(), false,
                                 null, null, false),
               OK, "addPage with a background picture and a logo");
        expect(TalvoUtil.generatePatternFile(out.toString(), false), OK, "generatePatternFile with pictures");
        String ps = Files.readString(out, StandardCharsets.ISO_8859_1);
        check(ps.contains("save 0.000 0.000 tr\n1.000 1.000 scale\n0.000 rotate\n"),
              "the background picture stands at the page's origin");
        var logo = java.util.regex.Pattern.compile(
            "save ([0-9.]+) ([0-9.]+) tr\n1\\.000 1\\.000 scale\n[-0-9.]+ rotate\n([0-9.]+) ([0-9.]+) scale\n")
            .matcher(ps);
        check(logo.find(), "the logo is placed and scaled into its box");
        Path ppm = work.resolve("pictures.ppm");
        Process gs = new ProcessBuilder("gs", "-q", "-dNOPAUSE", "-dBATCH", "-sDEVICE=ppmraw", "-r72",
                                        "-sOutputFile=" + ppm, out.toString()).inheritIO().start();
        expect(gs.waitFor(), 0, "Ghostscript renders the page");
        byte[] image = Files.readAllBytes(ppm);
        // "P6", width, height, maxval; Ghostscript adds a comment line.
        List<String> header = new ArrayList<>();
        for (String line : new String(image, 0, 200, StandardCharsets.ISO_8859_1).split("\n"))
            if (!line.startsWith("#") && header.size() < 4) header.addAll(List.of(line.trim().split("\\s+")));
        int w = Integer.parseInt(header.get(1)), h = Integer.parseInt(header.get(2));
        int start = image.length - w * h * 3;
        java.util.function.BiFunction<Double, Double, int[]> pixel = (x, y) -> {
            int i = start + ((h - 1 - (int) Math.floor(y)) * w + (int) Math.floor(x)) * 3;
            return new int[] {image[i] & 255, image[i + 1] & 255, image[i + 2] & 255};
        };
        // The photo's white rectangle (x 150-220, y 100-140 of 240 x 160 pixels from the top) and its
        // black disc around (60, 50).
        int[] white = pixel.apply(185.0, 160 - 120.0), disc = pixel.apply(60.0, 160 - 50.0);
        check(white[0] > 240 && white[1] > 240 && white[2] > 240 && disc[0] < 40 && disc[1] < 40 && disc[2] < 40,
              "the background photo prints at the origin: white " + java.util.Arrays.toString(white) + ", disc "
                  + java.util.Arrays.toString(disc));
        if (logo.find(0)) {
            double x = Double.parseDouble(logo.group(1)), y = Double.parseDouble(logo.group(2));
            double sx = Double.parseDouble(logo.group(3)), sy = Double.parseDouble(logo.group(4));
            // The logo's blue disc is centred at (30, 30) of its drawing, which starts at (4.57, 4.09).
            int[] blue = pixel.apply(x + (30 - 4.57) * sx, y + (30 - 4.09) * sy);
            check(blue[2] > blue[0] + 60 && blue[2] > blue[1] + 60,
                  "the logo prints in its box at (" + x + ", " + y + "): " + java.util.Arrays.toString(blue));
        }
    }

    // A picture that makes Ghostscript loop: the call returns its failure within the picture's time
    // limit (here 120 s times 0.02 from the document's switches), and no Ghostscript is left running.
    private static void loopingPicture() throws Exception {
        Path loop = work.resolve("loop.eps");
        Files.writeString(loop, "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 20 20\n{1 pop} loop\n");
        expect(TalvoUtil.createDoc("", space.toString(), "--timescale 0.02", TalvoUtil.ORIGIN_BOTTOM_LEFT, false), OK,
               "createDoc for a looping picture");
        expect(TalvoUtil.addPage("", loop.toString(), TalvoUtil.UNIT_MILLIMETRES, 100, 50, 10, 20, "1.0.0.0", null,
                                 false, null, false, null, null, false),
               OK, "addPage with a looping picture");
        long start = System.nanoTime();
        expect(TalvoUtil.generatePatternFile(work.resolve("loop.ps").toString(), false),
               TalvoUtil.RESULT_GENERATION_FAILED, "generatePatternFile with a looping picture");
        double seconds = (System.nanoTime() - start) / 1e9;
        check(seconds < 30, "the looping picture is stopped at its time limit: " + seconds + " s");
        check(ProcessHandle.current().children().count() == 0, "no Ghostscript is left running");
    }

    // One full cycle: the page of standardPage() into out.
    private static void cycle(Path out) {
        expect(TalvoUtil.createDoc("document info", space.toString(), "", TalvoUtil.ORIGIN_BOTTOM_LEFT, false), OK,
               "createDoc");
        expect(standardPage("1.0.0.0"), OK, "addPage");
        expect(TalvoUtil.generatePatternFile(out.toString(), false), OK, "generatePatternFile");
        check(Files.isRegularFile(out), "the pattern file exists: " + out);
    }

    private static int standardPage(String address) {
        // A valid rectangle, a null element and a short one: only the first is used.
        float[][] clear = {{5f, 5f, 20f, 10f}, null, {1f, 2f}};
        return TalvoUtil.addPage("page info", "", TalvoUtil.UNIT_MILLIMETRES, 100, 50, 10, 20, address, clear, false,
                                 null, true, address, "8", false);
    }

    private static int barePage(String address) {
        return TalvoUtil.addPage(null, null, TalvoUtil.UNIT_MILLIMETRES, 100, 50, 10, 20, address, null, false, null,
                                 false, null, null, false);
    }

    private static void refusals() throws IOException {
        expect(TalvoUtil.generatePatternFile(work.resolve("none.ps").toString(), false),
               TalvoUtil.RESULT_GENERATION_FAILED, "generatePatternFile without a document");
        expect(TalvoUtil.createDoc(null, null, null, 1, false), TalvoUtil.RESULT_NO_PATTERN_SPACE,
               "createDoc with null strings");
        expect(TalvoUtil.createDoc("", work.resolve("absent.xml").toString(), "", 1, false),
               TalvoUtil.RESULT_NO_PATTERN_SPACE, "createDoc with a missing description");
        Path nothing = work.resolve("nothing.ps");
        expect(TalvoUtil.generatePatternFile(nothing.toString(), false), TalvoUtil.RESULT_GENERATION_FAILED,
               "generatePatternFile after a failed createDoc");
        check(!Files.exists(nothing), "a failed createDoc leaves no pattern file to write");
        // Cut at the NUL, the path would name the valid description.
        expect(TalvoUtil.createDoc("", space + "\0.other", "", 1, false), TalvoUtil.RESULT_NO_PATTERN_SPACE,
               "createDoc with a NUL character in the path");
        expect(standardPage("1.0.0.0"), TalvoUtil.RESULT_PAGE_REFUSED, "addPage without a pattern space");
        Path malformed = Files.writeString(work.resolve("malformed.xml"), "<pad><spacedefinition></pad>");
        expect(TalvoUtil.createDoc("", malformed.toString(), "", 1, false), TalvoUtil.RESULT_NO_PATTERN_SPACE,
               "createDoc with a malformed description");
        expect(TalvoUtil.generatePatternFile(nothing.toString(), false), TalvoUtil.RESULT_GENERATION_FAILED,
               "generatePatternFile after a createDoc with a malformed description");

        // A window of negative width is smaller than any page.
        Path narrow = Files.writeString(work.resolve("narrow.xml"),
            "<pad><spacedefinition><pagetemplate name=\"n\"><continuouswindow top=\"0\" left=\"0\" width=\"-10\" "
            + "height=\"665\"/></pagetemplate></spacedefinition></pad>");
        expect(TalvoUtil.createDoc("", narrow.toString(), "", 1, false), OK, "createDoc with a narrow window");
        expect(standardPage("1.0.0.0"), TalvoUtil.RESULT_PAGE_REFUSED, "addPage larger than the window");

        expect(TalvoUtil.createDoc("", space.toString(), "", 1, false), OK, "createDoc for the refusals");
        expect(barePage(null), TalvoUtil.RESULT_PAGE_REFUSED, "addPage with a null address");
        expect(barePage(""), TalvoUtil.RESULT_PAGE_REFUSED, "addPage with an empty address");
        expect(barePage("1.0.0"), TalvoUtil.RESULT_PAGE_REFUSED, "addPage with a malformed address");
        expect(barePage("1.0.0.4096"), TalvoUtil.RESULT_PAGE_REFUSED, "addPage with an overflowing page number");
        expect(barePage("1.0.0.1"), OK, "addPage with null strings besides the address");
        expect(barePage("1.0.0.1"), TalvoUtil.RESULT_PAGE_REFUSED, "addPage with a duplicate address");
        expect(TalvoUtil.generatePatternFile(null, false), TalvoUtil.RESULT_GENERATION_FAILED,
               "generatePatternFile with a null file");
        expect(TalvoUtil.generatePatternFile("", false), TalvoUtil.RESULT_GENERATION_FAILED,
               "generatePatternFile with an empty file name");
        expect(TalvoUtil.generatePatternFile(work.resolve("no/such/dir/out.ps").toString(), false),
               TalvoUtil.RESULT_GENERATION_FAILED, "generatePatternFile into a missing directory");
        Path retried = work.resolve("retried.ps");
        expect(TalvoUtil.generatePatternFile(retried.toString(), false), OK, "generatePatternFile retried");
        check(Files.isRegularFile(retried), "the retried pattern file exists");
        expect(barePage("1.0.0.2"), TalvoUtil.RESULT_PAGE_REFUSED, "addPage after the cycle ended");
    }

    // Verbose lines come from the library's standard output, so a child JVM runs the cycle.
    private static void verboseLines() throws Exception {
        Path out = work.resolve("verbose.ps");
        List<String> lines = new ArrayList<>();
        expect(runChild(List.of("verbose-child", space.toString(), out.toString()), lines, new ArrayList<>()), 0,
               "verbose child");
        List<String> wanted = List.of(
            "Properties \"\" has been set.",
            "Origin: NOT DEFINED",
            "Properties \"-f\" has been set.",
            "Origin: TOP LEFT",
            "Page (width=210 mm, height=199 mm) has been created.",
            "Talvo space \"1.0.0.0\" has been added.",
            "Background file \"\" has been added.",
            "Drawing area has been set: (x=10 mm, y=20 mm, width=100 mm, height=50 mm).",
            "Page (width=699 talvo dots, height=663 talvo dots) has been created.",
            "Background file \"\" has been added.",
            "Drawing area has been set: (x=33.3333 talvo dots, y=66.6667 talvo dots, width=333.333 talvo dots, "
                + "height=166.667 talvo dots).",
            "Pattern postscript file has been stored in \"" + out + "\".");
        check(lines.equals(wanted), "verbose lines\n  got:  " + lines + "\n  want: " + wanted);
    }

    // With KeepTempFiles and ConsoleLogLevel 1 in the user's hive, the engine input stays behind, the
    // log goes to standard error and the engine runs verbosely.
    private static void keptInput() throws Exception {
        Files.writeString(Path.of(System.getenv("TALVO_USER_HIVE")), String.join("\n",
            "TALVO-HIVE 1", "[Software\\Talvo\\KTS\\SheetMaker]", "\"KeepTempFiles\"=dword:00000001",
            "\"ConsoleLogLevel\"=dword:00000001", ""));
        Path out = work.resolve("kept.ps");
        List<String> stdout = new ArrayList<>();
        List<String> stderr = new ArrayList<>();
        expect(runChild(List.of("cycle-child", space.toString(), out.toString()), stdout, stderr), 0, "kept child");
        List<Path> kept = listTemp();
        check(kept.size() == 1 && kept.get(0).getFileName().toString().matches("dotra_[0-9]+\\.xml"),
              "the engine input stays behind: " + kept);
        if (kept.size() != 1) return;
        String input = Files.readString(kept.get(0), StandardCharsets.UTF_8);
        check(input.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\""), "the input is UTF-8 XML");
        check(input.replace("\r\n", "").indexOf('\n') < 0, "every line of the input ends with CR LF");
        // The serialiser writes attributes in name order.
        check(input.contains("<drawingarea height=\"167td\" width=\"333td\" x=\"33td\" y=\"66td\"/>"),
              "the drawing area is at the hand-computed position:\n" + input);
        check(input.contains("<clearpattern height=\"33td\" width=\"67td\" x=\"50td\" y=\"184td\"/>"),
              "the clear-pattern rectangle is at the hand-computed position");
        check(stderr.contains("Trace: LOG STARTED"), "the console log shows the first document: " + stderr);
        check(stderr.contains("Error: TalvoDoc or pageAddress is not set."),
              "the console log tells why a page after the cycle is refused");
        check(stderr.contains("Error: The document has no pattern space, because createDoc failed. "
                              + "No pattern file is written."),
              "the console log tells why nothing is generated after a failed createDoc");
        check(stdout.stream().anyMatch(l -> l.contains("Verbose DOTRA debug output")),
              "the engine runs verbosely: " + stdout);
        Files.delete(kept.get(0));
    }

    // The address label prints where addPage puts it, turned a quarter turn: without dots (-d0) and in
    // the window around its place, the only ink is the label's. The label 1.0.0.0 sits at (47, 87)
    // steps = (39.97, 73.98) points; its size "8" has no unit, so it is 8 mm (22.68 points), the
    // engine's default unit. Turned by 90 degrees its baseline runs upwards one size to the right,
    // x = 62.65, the digits (0.7 of the size) stand to the left of it, and the seven characters run
    // 3.06 sizes (69.4 points) upwards.
    private static void labelPrints() throws Exception {
        Path out = work.resolve("label.ps");
        expect(TalvoUtil.createDoc("", space.toString(), "-d0", TalvoUtil.ORIGIN_BOTTOM_LEFT, false), OK, "createDoc -d0");
        expect(standardPage("1.0.0.0"), OK, "addPage for the label");
        expect(TalvoUtil.generatePatternFile(out.toString(), false), OK, "generatePatternFile -d0");
        int dpi = 288;
        Path pgm = work.resolve("label.pgm");
        Process gs = new ProcessBuilder("gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=pgmraw", "-r" + dpi,
                                        "-sOutputFile=" + pgm, out.toString()).inheritIO().start();
        expect(gs.waitFor(), 0, "Ghostscript renders the label page");
        double[] ink = inkBox(pgm, dpi, 20, 50, 100, 170);
        check(ink != null, "the label prints");
        if (ink == null) return;
        String box = String.format("x %.1f-%.1f, y %.1f-%.1f", ink[0], ink[2], ink[1], ink[3]);
        check(ink[2] > 61.5 && ink[2] < 63.5 && ink[0] > 45 && ink[0] < 48.5, "the label's baseline is one size right of its place: " + box);
        check(ink[1] > 74 && ink[1] < 77.5 && ink[3] > 138 && ink[3] < 146, "the label runs upwards from its place: " + box);
        check(ink[3] - ink[1] > 2.5 * (ink[2] - ink[0]), "the label is turned a quarter turn: " + box);
    }

    // The ink's bounding box {left, bottom, right, top} in points within a window of the page (points,
    // y upwards), or null when there is none.
    private static double[] inkBox(Path pgm, int dpi, double left, double bottom, double right, double top) throws IOException {
        byte[] data = Files.readAllBytes(pgm);
        int[] header = new int[3];
        int at = 2, field = 0;
        while (field < 3) {
            while (Character.isWhitespace(data[at])) at++;
            if (data[at] == '#') {
                while (data[at] != '\n') at++;
                continue;
            }
            int value = 0;
            while (Character.isDigit(data[at])) value = value * 10 + (data[at++] - '0');
            header[field++] = value;
        }
        at++;
        int width = header[0], height = header[1];
        double[] box = null;
        for (int y = 0; y < height; y++)
            for (int x = 0; x < width; x++) {
                if ((data[at + y * width + x] & 0xff) >= 128) continue;
                double px = (x + 0.5) * 72 / dpi, py = (height - y - 0.5) * 72 / dpi;
                if (px < left || px > right || py < bottom || py > top) continue;
                if (box == null) box = new double[] {px, py, px, py};
                box[0] = Math.min(box[0], px);
                box[1] = Math.min(box[1], py);
                box[2] = Math.max(box[2], px);
                box[3] = Math.max(box[3], py);
            }
        return box;
    }

    // Everything the document front writes for a page is an element the engine knows (pictures aside,
    // which are not imported yet).
    private static void everyElementKnown() throws Exception {
        List<String> stdout = new ArrayList<>(), stderr = new ArrayList<>();
        int status = runChild(List.of("cycle-child", space.toString(), work.resolve("child.ps").toString()), stdout, stderr);
        expect(status, 0, "a cycle in a child JVM");
        List<String> unknown = stderr.stream()
            .filter(l -> l.startsWith("Warning: Don't know how to handle") && !l.endsWith(" image")).toList();
        check(unknown.isEmpty(), "the engine knows every element of the page: " + unknown);
    }

    private static int runChild(List<String> args, List<String> stdout, List<String> stderr) throws Exception {
        List<String> command = new ArrayList<>(List.of(Path.of(System.getProperty("java.home"), "bin", "java").toString(),
            "-Djava.library.path=" + System.getProperty("java.library.path"),
            "-cp", System.getProperty("java.class.path"), "TalvoCycleTest"));
        command.addAll(args);
        Path err = Files.createTempFile(work, "stderr", ".txt");
        Process child = new ProcessBuilder(command).redirectError(err.toFile()).start();
        try (BufferedReader in = new BufferedReader(new InputStreamReader(child.getInputStream(), StandardCharsets.UTF_8))) {
            for (String line; (line = in.readLine()) != null;) stdout.add(line);
        }
        int status = child.waitFor();
        stderr.addAll(Files.readAllLines(err, StandardCharsets.UTF_8));
        return status;
    }

    private static void verboseChild(Path space, Path out) {
        TalvoUtil.createDoc("", space.toString(), "", 0, true);
        TalvoUtil.createDoc("", space.toString(), "-f", 2, true);
        TalvoUtil.addPage("", "", TalvoUtil.UNIT_MILLIMETRES, 100, 50, 10, 20, "1.0.0.0", new float[0][], false,
                          null, true, "label", "8", true);
        TalvoUtil.addPage("", "", TalvoUtil.UNIT_DOTS, 100, 50, 10, 20, "1.0.0.1", new float[0][], false, null,
                          false, "label", "8", true);
        System.exit(TalvoUtil.generatePatternFile(out.toString(), true) == OK ? 0 : 1);
    }

    // The dotra program's output for an engine input, with the switches the library passes.
    private static Path engineOutputFor(String input, String name, String... switches) throws Exception {
        Path in = Files.writeString(work.resolve(name + ".xml"), input);
        Path out = work.resolve(name + ".ps");
        List<String> command = new ArrayList<>(List.of(dotra.toString(), "-i" + in, "-o" + out, "-q"));
        command.addAll(List.of(switches));
        Process p = new ProcessBuilder(command).inheritIO().start();
        expect(p.waitFor(), 0, "dotra on " + in);
        return out;
    }

    // The strings of dot letters on the first page.
    private static List<String> dotRows(Path file) throws IOException {
        List<String> rows = new ArrayList<>();
        boolean onPage = false;
        for (String line : readLines(file)) {
            if (line.startsWith("%%Page: 1 1")) onPage = true;
            else if (line.startsWith("%%PageTrailer")) onPage = false;
            else if (onPage && line.matches("\\( *[ruld. ]*[ruld][ruld. ]*\\).*")) rows.add(line);
        }
        return rows;
    }

    // The blank cells of the first page's drawing area (the box of the page's dots), counted from its
    // top-left dot: "rows a-b, columns c-d" when they form one rectangle. A row string starts at page
    // column 0; "N el" passes over N empty rows.
    private static String clearedCells(Path file) throws IOException {
        Map<Integer, String> rows = new TreeMap<>();
        int row = 0;
        boolean onPage = false;
        for (String line : readLines(file)) {
            if (line.startsWith("%%Page: 1 1")) onPage = true;
            else if (line.startsWith("%%PageTrailer")) onPage = false;
            else if (onPage && line.matches("[0-9]+ el")) row += Integer.parseInt(line.substring(0, line.indexOf(' ')));
            else if (onPage && line.matches("\\([ruld. ]*\\) n")) rows.put(row++, line.substring(1, line.lastIndexOf(')')));
        }
        int top = Integer.MAX_VALUE, bottom = -1, left = Integer.MAX_VALUE, right = -1;
        for (Map.Entry<Integer, String> e : rows.entrySet()) {
            String dots = e.getValue().stripTrailing();
            if (dots.isBlank()) continue;
            top = Math.min(top, e.getKey());
            bottom = e.getKey();
            left = Math.min(left, dots.length() - dots.stripLeading().length());
            right = Math.max(right, dots.length() - 1);
        }
        int r0 = Integer.MAX_VALUE, r1 = -1, c0 = Integer.MAX_VALUE, c1 = -1, blank = 0;
        for (int r = top; r <= bottom; r++) {
            String dots = rows.getOrDefault(r, "");
            for (int c = left; c <= right; c++) {
                if (c < dots.length() && dots.charAt(c) != ' ') continue;
                blank++;
                r0 = Math.min(r0, r - top);
                r1 = Math.max(r1, r - top);
                c0 = Math.min(c0, c - left);
                c1 = Math.max(c1, c - left);
            }
        }
        if (blank == 0) return "none";
        String box = "rows " + r0 + "-" + r1 + ", columns " + c0 + "-" + c1;
        return blank == (r1 - r0 + 1) * (c1 - c0 + 1) ? box : blank + " cells within " + box;
    }

    private static List<String> readLines(Path file) throws IOException {
        List<String> lines = new ArrayList<>();
        for (String line : Files.readAllLines(file, StandardCharsets.ISO_8859_1))
            if (!line.startsWith("%%CreationDate")) lines.add(line);
        return lines;
    }

    private static List<Path> listTemp() throws IOException {
        try (var files = Files.list(Path.of(System.getenv("TEMP")))) {
            return files.toList();
        }
    }

    private static void expect(int actual, int wanted, String what) {
        check(actual == wanted, what + " -> " + actual + (actual == wanted ? "" : " (wanted " + wanted + ")"));
    }

    private static void check(boolean ok, String what) {
        if (!ok) failures++;
        System.out.println((ok ? "ok:   " : "FAIL: ") + what);
    }
}
