package com.minigame.engine;

/** The engine's player class: "currentActivity" is the running Activity once the player started. */
public class PlayerActivity {
    public static volatile PlayerActivity currentActivity;

    public static void start() {
        currentActivity = new PlayerActivity();
    }

    public static void reset() {
        currentActivity = null;
    }

    @Override
    public String toString() {
        return "PlayerActivity@desktop";
    }
}
