"""A whole game on a real window: the real zirvo under Xvfb, played with real
X pointer and keys, read back through the accessibility bus; on a bare X
server, or under a window manager, which also reads what the game's windows
tell it (their size, class, icon, and the win box's place above the game).

    play_test.py --zirvo PATH --bell-watch PATH [--dpi 96|192] [--window-manager]
"""

from Xlib import X, Xatom, display, protocol

import game_window as gw
from game_window import Options

# Client area in twips; the window is this many pixels at the screen's dpi.
CLIENT_TWIPS = (3120, 4080)

# Out-of-range guesses in order, with what the last-value box then shows;
# each changes that box, so its new text marks the handled click.
OUT_OF_RANGE = (("abc", "0"), ("150", "150"), ("0.5", "0.5"), ("", "0"), ("-3", "-3"),
                ("100.5", "100.5"))


class PlayTest(gw.SessionTest):
    def x_window(self, window):
        """A python-xlib window on its own connection, closed after the test."""
        connection = display.Display(self.session.env["DISPLAY"])
        self.addCleanup(connection.close)
        return connection, connection.create_resource_object("window", window)

    def assertWhatAWindowManagerReads(self, game, width, height):
        """A fixed size, the class the desktop entry names, an icon."""
        connection, window = self.x_window(game.window)
        hints = window.get_wm_normal_hints()
        self.assertTrue(hints.flags & 16 and hints.flags & 32, "minimum and maximum size given")
        self.assertEqual((hints.min_width, hints.min_height), (width, height))
        self.assertEqual((hints.max_width, hints.max_height), (width, height))
        self.assertEqual(window.get_wm_class(), ("zirvo", "zirvo"))
        icon = window.get_full_property(connection.intern_atom("_NET_WM_ICON"), Xatom.CARDINAL)
        self.assertIsNotNone(icon, "_NET_WM_ICON")
        icon_width, icon_height = icon.value[0], icon.value[1]
        self.assertGreaterEqual(icon_width, 16)
        self.assertGreaterEqual(len(icon.value), 2 + icon_width * icon_height)

    def assertWinBoxAboveTheGame(self, game, box_window):
        """The win box is transient for the game's window, and modal."""
        connection, box = self.x_window(box_window)
        transient = box.get_wm_transient_for()
        self.assertIsNotNone(transient, "WM_TRANSIENT_FOR of the win box")
        self.assertEqual(transient.id, game.window)
        state = box.get_full_property(connection.intern_atom("_NET_WM_STATE"), Xatom.ATOM)
        self.assertIsNotNone(state, "_NET_WM_STATE of the win box")
        self.assertIn(connection.intern_atom("_NET_WM_STATE_MODAL"), list(state.value))

    def assertTitleEmpty(self, game):
        titles = gw.window_title(self.session, game.window)
        for name, title in titles.items():
            self.assertIn(title, ("", None), f"{name} of the window")

    def assertFocusInGuessBox(self, game):
        self.assertEqual(gw.wait_for(lambda: game.focused() == "Text1" and "Text1",
                                     "the focus in the guess box"), "Text1")

    def enter(self, game, text, count):
        """Types text into the guess box and clicks Enter. Waits until the
        count box shows count (an in-range guess) or the win box opens;
        returns the win box or None."""
        game.enter_text(text)
        game.click("Command1")
        answer = gw.wait_for(lambda: game.win_box() or game.text("Text2") == str(count),
                             f"the answer to {text!r}")
        return None if answer is True else answer

    def answered(self, game, guess, count):
        """After an in-range guess that did not win: its hint."""
        hint = game.text("Label2")
        expected = {"Label2": hint, "Text1": "", "Text2": str(count), "Text3": str(guess)}
        self.assertEqual(game.wait_state(expected, f"the answer to {guess}"), expected)
        self.assertIn(hint, gw.HIGHER_HINTS + gw.LOWER_HINTS)
        self.assertFocusInGuessBox(game)
        return hint

    def guess_in_range(self, game, guess, count):
        """An in-range guess that must not win: its hint."""
        self.assertIsNone(self.enter(game, str(guess), count), f"{guess} won")
        return self.answered(game, guess, count)

    def check_win_box_and_dismiss(self, game, box, bells, wins, shown_before):
        """The open win box: its texts and button, the beep, then OK. While
        it is open the window shows what it showed before but for the hint."""
        self.assertEqual(box.name, "The Zirvo Game")
        boxes = game.other_windows()
        self.assertEqual(len(boxes), 1, "one message box window")
        self.assertEqual(gw.window_title(self.session, boxes[0])["WM_NAME"], "The Zirvo Game")
        self.assertWinBoxAboveTheGame(game, boxes[0])
        inside = list(game.descendants(box))
        showing = [c for c in inside if c.getState().contains(game.atspi.STATE_SHOWING)]
        # One text, "You Win!", which a screen reader meets as the button's
        # description (it is said with the button, and on Where Am I): its
        # label is kept from screen readers, which would say it once more.
        texts = [c.name for c in inside if c.getRole() == game.atspi.ROLE_LABEL and c.name]
        self.assertEqual(texts, ["You Win!"])
        self.assertEqual([c for c in showing if c.getRole() == game.atspi.ROLE_LABEL], [])
        buttons = [c for c in showing if c.getRole() == game.atspi.ROLE_PUSH_BUTTON]
        self.assertEqual([(b.name, b.description) for b in buttons], [("OK", "You Win!")])
        self.assertEqual(gw.wait_for(lambda: bells.bells() >= wins and bells.bells(), "the beep"),
                         wins)
        self.assertEqual(game.state(), dict(shown_before, Label2="Right!"))
        game.click(buttons[0])
        gw.wait_for(lambda: game.win_box() is None and not game.other_windows(),
                    "the win box to close")
        # The window is active again by itself, with or without a window
        # manager, so keys and a screen reader find the focus in it.
        self.assertTrue(gw.wait_for(game.active, "the window active after OK"))
        self.assertEqual(game.focused(activate=False), "Text1")

    def test_a_whole_game(self):
        bells = gw.BellWatch(self.session, Options.bell_watch)
        game = self.start_game()

        # Start: the window's size at this dpi, no title, the initial texts.
        width, height = (round(t * Options.dpi / 1440) for t in CLIENT_TWIPS)
        self.assertEqual(gw.window_geometry(self.session, game.window)[2:], (width, height))
        self.assertWhatAWindowManagerReads(game, width, height)
        self.assertTitleEmpty(game)
        self.assertEqual(game.state(), {"Label2": "Welcome!", "Text1": "", "Text2": "0",
                                        "Text3": ""})
        # The focus is in the guess box, so keys typed now land there.
        self.assertFocusInGuessBox(game)
        game.type(OUT_OF_RANGE[0][0])
        gw.wait_for(lambda: game.text("Text1") == OUT_OF_RANGE[0][0], "typing at start")

        # Out of range: the range hint, the value shown, nothing counted.
        for typed, value in OUT_OF_RANGE:
            with self.subTest(typed=typed):
                if typed != OUT_OF_RANGE[0][0]:
                    game.enter_text(typed)
                game.click("Command1")
                expected = {"Label2": gw.OUT_OF_RANGE_HINT, "Text1": "", "Text2": "0",
                            "Text3": value}
                self.assertEqual(game.wait_state(expected, f"the answer to {typed!r}"), expected)
                self.assertFocusInGuessBox(game)

        # The first counted guess shows 1 (once in a hundred games it wins).
        wins = 0
        before = game.state()
        box = self.enter(game, "50", 1)
        if box is not None:
            wins += 1
            self.check_win_box_and_dismiss(game, box, bells, wins, dict(before, Text1="50"))
            expected = {"Label2": "Right!", "Text1": "", "Text2": "1", "Text3": "50"}
            self.assertEqual(game.wait_state(expected, "after the first guess"), expected)
            self.assertFocusInGuessBox(game)
        else:
            self.answered(game, 50, 1)

        # New Game: a new hint and count; the last value stays, the guess box empties.
        game.enter_text("77")
        game.click("Command3")
        expected = {"Label2": "New Game", "Text1": "", "Text2": "0", "Text3": "50"}
        self.assertEqual(game.wait_state(expected, "New Game"), expected)
        self.assertFocusInGuessBox(game)

        # Find the secret by halving the range with the hints.
        count, states = 0, []

        def guess(value):
            nonlocal count
            count += 1
            states.append(game.state())
            box = self.enter(game, str(value), count)
            if box is not None:
                return box
            hint = self.answered(game, value, count)
            self.assertEqual(bells.bells(), wins, "a beep without a win")
            return hint
        secret, box, answers = gw.find_the_secret(guess)
        before = states[-1]
        wins += 1
        self.check_win_box_and_dismiss(game, box, bells, wins, dict(before, Text1=str(secret)))
        expected = {"Label2": "Right!", "Text1": "", "Text2": str(count), "Text3": str(secret)}
        self.assertEqual(game.wait_state(expected, "after the win box"), expected)
        self.assertFocusInGuessBox(game)
        for guess, hint in answers:
            self.assertEqual(hint, gw.expected_hint(guess, secret), f"hint for {guess}")

        # The game goes on against the same secret.
        near = secret + 1 if secret < 100 else secret - 1
        self.assertEqual(self.guess_in_range(game, near, count + 1),
                         gw.expected_hint(near, secret))
        self.assertEqual(bells.bells(), wins)

        self.assertTitleEmpty(game)
        game.click("Command2")
        self.assertEqual(game.exit_status(), 0)
        self.assertEqual(game.stderr, "")

    def test_window_manager_close_ends_with_status_0(self):
        game = self.start_game()
        connection, window = self.x_window(game.window)
        protocols = connection.intern_atom("WM_PROTOCOLS")
        delete = connection.intern_atom("WM_DELETE_WINDOW")
        self.assertIn(delete, window.get_wm_protocols())
        window.send_event(protocol.event.ClientMessage(
            window=window, client_type=protocols, data=(32, [delete, X.CurrentTime, 0, 0, 0])))
        connection.flush()
        self.assertEqual(game.exit_status(), 0)
        self.assertEqual(game.stderr, "")


if __name__ == "__main__":
    gw.main()
