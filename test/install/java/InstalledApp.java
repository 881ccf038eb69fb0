import org.kelm.pratum.quill.talvo.TalvoUtil;

/**
 * One page through the installed Java library: InstalledApp SPACE_FILE OUTPUT. Run without
 * -Djava.library.path, it shows that the JVM finds libtalvo_dll.so on its own.
 */
public class InstalledApp {
    public static void main(String[] args) {
        int r = TalvoUtil.createDoc("installed", args[0], "", TalvoUtil.ORIGIN_BOTTOM_LEFT, false);
        check("createDoc", r);
        float[][] clear = {{5f, 5f, 20f, 10f}};
        r = TalvoUtil.addPage("page 1", "", TalvoUtil.UNIT_MILLIMETRES, 100, 50, 10, 20, "1.0.0.0", clear,
                              false, null, true, "1.0.0.0", "8", false);
        check("addPage", r);
        check("generatePatternFile", TalvoUtil.generatePatternFile(args[1], false));
        System.out.println("InstalledApp: ok");
    }

    static void check(String method, int result) {
        if (result == TalvoUtil.RESULT_OK) return;
        System.err.println(method + " failed with " + result);
        System.exit(1);
    }
}
