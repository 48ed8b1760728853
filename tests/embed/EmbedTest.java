import com.minigame.embed.Minigame;
import com.minigame.engine.PlayerActivity;
import com.quorvane.qvstatisticslib.LaunchActivity;
import com.tamsk.lumenpane.velt.VeltLinkActivity;
import java.nio.file.Files;
import java.nio.file.Path;

/**
 * A Java host embedding the module: it loads the native library, starts the module on the
 * launcher, launches a folder whose bundles are missing and then a packed game through
 * LoadConfigInfo, plays until a level is won, and checks that its own SDK objects were called.
 * Arguments: game folder, packed game folder, data folder.
 */
public final class EmbedTest {
    private static void check(boolean ok, String what) {
        if (!ok) throw new AssertionError(what);
    }

    public static void main(String[] args) throws Exception {
        String game = args[0];
        String packed = args[1].endsWith("/") ? args[1] : args[1] + "/";
        Path data = Path.of(args[2]);
        Files.createDirectories(data);
        Path bad = Files.createTempDirectory(data, "bad");
        Files.writeString(bad.resolve("config.txt"), "1#missing.bundle\n2#Pipsling\n3#missing-lua.bundle\n4#Pipsling\n");

        System.loadLibrary("minigame");
        System.setProperty("minigame.adDelayMs", "10");
        PlayerActivity.start();  // the player is up: the module hands this Activity to the ad SDK
        Minigame module = Minigame.start(data.toString(), game);
        Path recording = data.resolve("embedded.rec");
        module.startRecording(recording.toString());
        try {
            module.startRecording(recording.toString());
            throw new AssertionError("a second recording of one run is refused");
        } catch (IllegalStateException expected) {
            check(expected.getMessage().contains("a recording or replay is already running"), expected.getMessage());
        }
        try {
            module.step(2);
            check(!module.sendMessage("NoSuchObject", "LoadConfigInfo", packed), "a message to no object is not taken");

            int failuresBefore = VeltLinkActivity.failures.get();
            check(module.sendMessage("Launcher", "LoadConfigInfo", bad.toString() + "/"), "the launcher takes LoadConfigInfo");
            for (int i = 0; i < 600 && VeltLinkActivity.failures.get() == failuresBefore; ++i) module.step(1);
            check(VeltLinkActivity.failures.get() > failuresBefore, "loadFail reached the host's link object");
            module.step(120);  // the failed load runs to its end (a second loadFail for the scene bundle)
            check(VeltLinkActivity.failures.get() == failuresBefore + 2, "one loadFail per missing bundle");

            int levelsBefore = LaunchActivity.levelReports.get();
            check(module.sendMessage("Launcher", "LoadConfigInfo", packed), "the launcher takes the packed game");
            module.step(120);
            module.tap(0, -380);  // Play
            for (int i = 0; i < 200 && LaunchActivity.levelReports.get() == levelsBefore; ++i) {
                module.tap(0, -640);  // throw
                module.step(40);
            }
            check(LaunchActivity.levelReports.get() > levelsBefore, "updateLevel reached the host's statistics object");
            check(LaunchActivity.lastLevel >= 1, "a level number was reported");
        } finally {
            module.stop();
        }
        // The recording holds the taps, the host's messages and its answers, and an end.
        String rec = new String(Files.readAllBytes(recording), java.nio.charset.StandardCharsets.ISO_8859_1);
        check(rec.startsWith("minigame-recording 1\n"), "a recording starts with its format and version");
        check(rec.contains("\nstart-scene -1 8\nLauncher\n"), "the recording names the scene the module started on");
        check(rec.contains("\nmessage "), "the host's messages are recorded");
        check(rec.contains("\ninput "), "the taps are recorded");
        check(rec.contains("\nhost "), "the host's answers are recorded");
        check(rec.contains("\nend "), "the recording ends when the module stops");
        try {
            module.step(1);
            throw new AssertionError("a stopped module still steps");
        } catch (IllegalStateException expected) {
            // stopped is stopped
        }
        System.out.println("embedding: loadFail " + VeltLinkActivity.failures.get() + ", level " + LaunchActivity.lastLevel + " reported");
    }
}
