package org.kelm.pratum.quill.talvo;

/**
 * Java entry to the Talvo document library (libtalvo_dll.so).
 *
 * <p>A document cycle is one {@link #createDoc}, any number of {@link #addPage} calls and one
 * {@link #generatePatternFile}. The library holds one cycle for the whole process; calls from several
 * threads are taken one at a time, but their cycles share that one document, so run one cycle at a time.
 *
 * <p>Result codes: {@link #RESULT_OK} on success; {@link #RESULT_NO_PATTERN_SPACE} from createDoc,
 * {@link #RESULT_PAGE_REFUSED} and {@link #RESULT_DRAWING_AREA_REFUSED} from addPage,
 * {@link #RESULT_GENERATION_FAILED} from generatePatternFile.
 */
public final class TalvoUtil {
    /** createDoc: the pattern-space description could not be loaded. */
    public static final int RESULT_NO_PATTERN_SPACE = 0;
    /** addPage: the page was refused. */
    public static final int RESULT_PAGE_REFUSED = 1;
    /** generatePatternFile: writing the engine input or running the engine failed. */
    public static final int RESULT_GENERATION_FAILED = 2;
    /** addPage: the page's drawing area was refused. */
    public static final int RESULT_DRAWING_AREA_REFUSED = 3;
    /** Success of every method. */
    public static final int RESULT_OK = 4;

    /** Origin codes of createDoc. */
    public static final int ORIGIN_BOTTOM_LEFT = 1;
    public static final int ORIGIN_TOP_LEFT = 2;

    /** Unit codes of addPage: the unit in which the library places the millimetre inputs. */
    public static final int UNIT_DOTS = 1;
    public static final int UNIT_MILLIMETRES = 2;
    public static final int UNIT_INCHES = 3;
    public static final int UNIT_POINTS = 4;

    static {
        System.loadLibrary("talvo_dll");
    }

    private TalvoUtil() {}

    /**
     * Starts a document. docInfo is kept as the document's application info, spaceFile names the
     * pattern-space description, dotraSwitches are extra engine switches for the next run.
     */
    public static native int createDoc(String docInfo, String spaceFile, String dotraSwitches, int origin,
                                       boolean verbose);

    /**
     * Adds a page at pageAddress with the size of the continuous window. All lengths are millimetres;
     * each element of clearAreas is {left offset, top offset, width, height}.
     */
    public static native int addPage(String pageInfo, String backgroundFile, int unit, double width,
                                     double height, double x, double y, String pageAddress,
                                     float[][] clearAreas, boolean addLogo, String logoFile,
                                     boolean announceLabel, String labelText, String labelSize,
                                     boolean verbose);

    /** Writes the document, runs the engine into outputFile and ends the cycle on success. */
    public static native int generatePatternFile(String outputFile, boolean verbose);
}
