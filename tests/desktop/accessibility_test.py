"""What a screen reader finds on the real accessibility bus: every control's
role and name, the labels of the text boxes, the hint as it changes, and
the keyboard's way through the window.

    accessibility_test.py --zirvo PATH [--dpi 96|192]
"""

import time

import game_window as gw

# Control, role, name, takes the focus. The text boxes are named after their
# labels without the colon.
CONTROLS = (
    ("Frame1", "ROLE_PANEL", "Hint Box", False),
    ("Label2", "ROLE_LABEL", "Welcome!", False),
    ("Text3", "ROLE_TEXT", "Last Guess", True),
    ("Text2", "ROLE_TEXT", "Guesses Taken", True),
    ("Command3", "ROLE_PUSH_BUTTON", "New Game", True),
    ("Text1", "ROLE_TEXT", "Pick a number from 1 to 100", True),
    ("Command2", "ROLE_PUSH_BUTTON", "Exit", True),
    ("Command1", "ROLE_PUSH_BUTTON", "Enter", True),
    ("Label5", "ROLE_LABEL", "Last Guess:", False),
    ("Label4", "ROLE_LABEL", "Guesses Taken:", False),
    ("Label3", "ROLE_LABEL", "The Zirvo Game", False),
    ("Label1", "ROLE_LABEL", "Pick a number from 1 to 100:", False),
)

LABELLED_BY = (("Text1", "Label1"), ("Text2", "Label4"), ("Text3", "Label5"))

NAME_CHANGED = "object:property-change:accessible-name"
DESCRIPTION_CHANGED = "object:property-change:accessible-description"
SHOWING_CHANGED = "object:state-changed:showing"
ANNOUNCEMENT = "object:announcement"

# The Tab key's round from the guess box back to it.
TAB_ROUND = ("Command3", "Text2", "Text3", "Command1", "Command2", "Text1")


class AccessibilityTest(gw.SessionTest):
    def setUp(self):
        self.game = self.start_game()
        self.atspi = self.game.atspi

    def targets(self, accessible, relation):
        found = []
        for r in accessible.getRelationSet():
            if r.getRelationType() == relation:
                found += [r.getTarget(i) for i in range(r.getNTargets())]
        return found

    def test_every_control_has_its_role_and_name(self):
        self.assertEqual(self.game.form.name, "The Zirvo Game")
        self.assertEqual(self.game.form.getRole(), self.atspi.ROLE_FRAME)
        self.assertEqual(len(self.game.controls), len(CONTROLS))
        for name, role, accessible_name, focusable in CONTROLS:
            with self.subTest(control=name):
                control = self.game.controls[name]
                self.assertEqual(control.getRole(), getattr(self.atspi, role))
                self.assertEqual(control.name, accessible_name)
                states = control.getState()
                self.assertEqual(states.contains(self.atspi.STATE_FOCUSABLE), focusable)
                self.assertTrue(states.contains(self.atspi.STATE_SHOWING))
                if control.getRole() == self.atspi.ROLE_TEXT:
                    self.assertTrue(states.contains(self.atspi.STATE_EDITABLE))

    def test_text_boxes_are_labelled_by_their_labels(self):
        controls = self.game.controls
        for box, label in LABELLED_BY:
            with self.subTest(box=box):
                self.assertEqual(self.targets(controls[box], self.atspi.RELATION_LABELLED_BY),
                                 [controls[label]])
                self.assertIn(controls[box],
                              self.targets(controls[label], self.atspi.RELATION_LABEL_FOR))

    def test_hint_label_is_named_after_the_hint_and_describes_a_long_one(self):
        game, label = self.game, self.game.controls["Label2"]
        self.assertEqual((label.name, label.description), ("Welcome!", ""))
        events = gw.AccessibleEvents(self.atspi, NAME_CHANGED, DESCRIPTION_CHANGED)
        self.addCleanup(events.close)

        # Too wide for the label: its whole text is the description too.
        game.enter_text("150")
        game.click("Command1")
        gw.wait_for(lambda: game.text("Text3") == "150", "the answer to 150")
        self.assertEqual((label.name, label.description),
                         (gw.OUT_OF_RANGE_HINT, gw.OUT_OF_RANGE_HINT))
        # A screen reader hears of the new hint.
        events.wait_for(NAME_CHANGED, label, gw.OUT_OF_RANGE_HINT, "the range hint's name event")
        events.wait_for(DESCRIPTION_CHANGED, label, gw.OUT_OF_RANGE_HINT,
                        "the range hint's description event")

        # An in-range hint fits: the name changes and the description empties.
        game.enter_text("50")
        game.click("Command1")
        box = gw.wait_for(lambda: game.win_box() or game.text("Text2") == "1", "the answer to 50")
        self.assertIn(label.name, gw.HIGHER_HINTS + gw.LOWER_HINTS + ("Right!",))
        self.assertEqual(label.description, "")
        if box is not True:
            game.click(next(c for c in game.descendants(box)
                            if c.getRole() == self.atspi.ROLE_PUSH_BUTTON))
            gw.wait_for(lambda: game.text("Text2") == "1", "the count after the win box")

        game.click("Command3")
        gw.wait_for(lambda: game.text("Text2") == "0", "New Game")
        self.assertEqual((label.name, label.description), ("New Game", ""))
        events.wait_for(NAME_CHANGED, label, "New Game", "the name event of New Game")

    def test_the_guess_box_is_described_by_the_hint_which_is_told_anew(self):
        """Where the focus stays in the guess box, each hint is told anew:
        with Qt 6.8 by the box's new description, or the hint box's
        announcement of the same hint again; before, by a notification."""
        game = self.game
        guess_box = game.controls["Text1"]
        self.assertEqual(guess_box.description, "Welcome!")
        if game.notice is None:
            self.told_by_description_and_announcement(guess_box)
        else:
            self.told_by_notification(guess_box, game.notice)

    def enter_out_of_range(self, guess_box):
        self.game.enter_text("150")
        self.game.click("Command1")
        gw.wait_for(lambda: self.game.text("Text1") == "", "the answer to 150")
        self.assertEqual(guess_box.description, gw.OUT_OF_RANGE_HINT)

    def told_by_description_and_announcement(self, guess_box):
        told = []
        from gi.repository import GLib
        context = GLib.MainContext.default()

        def record(event):
            told.append((event.type, event.source, event.any_data))
        kinds = (DESCRIPTION_CHANGED, ANNOUNCEMENT)
        self.atspi.Registry.registerEventListener(record, *kinds)
        self.addCleanup(self.atspi.Registry.deregisterEventListener, record, *kinds)

        def heard(expected):
            while context.iteration(False):
                pass
            return expected in told

        self.enter_out_of_range(guess_box)
        gw.wait_for(lambda: heard((DESCRIPTION_CHANGED, guess_box, gw.OUT_OF_RANGE_HINT)),
                    "the guess box's new description")
        told.clear()
        self.enter_out_of_range(guess_box)
        gw.wait_for(lambda: heard((ANNOUNCEMENT, self.game.controls["Frame1"],
                                   gw.OUT_OF_RANGE_HINT)), "the same hint announced")
        self.assertNotIn((DESCRIPTION_CHANGED, guess_box),
                         [(kind, source) for kind, source, _ in told])

    def told_by_notification(self, guess_box, notice):
        self.assertEqual(notice.getRole(), self.atspi.ROLE_NOTIFICATION)
        self.assertEqual(notice.queryComponent().getExtents(self.atspi.DESKTOP_COORDS).width, 0)
        self.assertFalse(notice.getState().contains(self.atspi.STATE_SHOWING))
        events = gw.AccessibleEvents(self.atspi, SHOWING_CHANGED)
        self.addCleanup(events.close)

        # A click leaves the focus in the guess box: the notification shows
        # anew each time, holding the hint as a showing label of its own
        # (which a screen reader brailles and keeps in its history).
        for round_ in (1, 2):
            events.seen.clear()
            self.enter_out_of_range(guess_box)
            events.wait_for(SHOWING_CHANGED, notice, notice.name,
                            f"the notification, time {round_}")
            self.assertTrue(notice.getState().contains(self.atspi.STATE_SHOWING))
            self.assertEqual(notice.childCount, 1)
            text = notice[0]
            self.assertEqual((text.getRole(), text.name), (self.atspi.ROLE_LABEL,
                                                           gw.OUT_OF_RANGE_HINT))
            self.assertTrue(text.getState().contains(self.atspi.STATE_SHOWING))
            self.assertEqual(text.getRelationSet(), [])
            self.assertNotEqual(notice.name, gw.OUT_OF_RANGE_HINT)

    def test_one_application_named_after_the_game(self):
        """The game is one application on the bus, named "The Zirvo Game";
        also where Qt loads GTK for its GNOME theme."""
        for desktop in (None, "GNOME"):
            with self.subTest(desktop=desktop):
                game = self.game if desktop is None else gw.Game(
                    self.session, gw.Options.zirvo, env={"XDG_CURRENT_DESKTOP": desktop})
                if desktop is not None:
                    self.addCleanup(game.end)
                apps = gw.wait_for(lambda: [a for a in self.atspi.Registry.getDesktop(0)
                                            if a is not None
                                            and a.get_process_id() == game.process.pid],
                                   "the game's applications")
                time.sleep(1)  # GTK registers its own a moment after Qt
                apps = [a for a in self.atspi.Registry.getDesktop(0)
                        if a is not None and a.get_process_id() == game.process.pid]
                self.assertEqual([a.name for a in apps], ["The Zirvo Game"])

    def test_tab_walks_the_controls_and_return_clicks_nothing(self):
        game = self.game
        self.assertEqual(gw.wait_for(game.focused, "the focus at start"), "Text1")
        for expected in TAB_ROUND:
            game.key("Tab")
            self.assertEqual(gw.wait_for(lambda: game.focused() == expected and expected,
                                         f"the focus on {expected}"), expected)

        # Return in the guess box clicks nothing. The keys are handled in
        # order, so once "1" shows after it, Return has been handled.
        game.type("5")
        game.key("Return")
        game.type("1")
        gw.wait_for(lambda: game.text("Text1") == "51", "typing after Return")
        self.assertEqual(game.state(), {"Label2": "Welcome!", "Text1": "51", "Text2": "0",
                                        "Text3": ""})


if __name__ == "__main__":
    gw.main()
