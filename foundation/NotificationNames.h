/*
 * Defines the text constants that name events and bag entries. A publisher fills a bag under
 * QVBagKey texts and posts it under a QVEvent text; a window subscribes with that same event text
 * and reads the bag with the same keys. Both lookups go through maps keyed by the text, so a
 * mismatch is no compile error: the event reaches nobody, or the value comes back null. The arrays
 * are inline constexpr, so including them in many source files yields one shared definition.
 */
#pragma once
// The names shared by publishers and windows: the event names of the
// notification center and the keys of the bags that travel with them (and
// of the studio's plug-in bags). The texts are fixed; a window and its
// publisher only meet through them. Some spellings are odd on purpose.

namespace QVEvent {

// Each event is matched by its whole text and has its own subscriber list. A window that wants
// both LoopRemoved and RemoteLoopRemoved must subscribe to each.
inline constexpr char LoopCreated[] = "LoopCreated";
inline constexpr char LoopUpdated[] = "LoopUpdated";
inline constexpr char LoopRemoved[] = "LoopRemoved";
inline constexpr char RemoteLoopRemoved[] = "RemoteLoopRemoved";
inline constexpr char LoopSubscribed[] = "LoopSubscribed";
inline constexpr char LoopDisplayed[] = "LoopDisplayed";
inline constexpr char LoopPlayAll[] = "LoopPlayAll";
inline constexpr char LoopHideAll[] = "LoopHideAll";
inline constexpr char LoopNewlySubscribed[] = "LoopNewlySubscribed";
inline constexpr char LoopOwnershipUpdated[] = "LoopOwnershipUpdated";
inline constexpr char FrameCreated[] = "FrameCreated";
inline constexpr char FrameUpdated[] = "FrameUpdated";
inline constexpr char FrameImageUpdated[] = "FrameImageUpdated";
inline constexpr char FrameRemoved[] = "FrameRemoved";
inline constexpr char FrameAdded[] = "FrameAdded";
inline constexpr char FrameThumbnailUpdated[] = "FrameThumbnailUpdated";
inline constexpr char FrameViewed[] = "FrameViewed";
inline constexpr char CommentCreated[] = "CommentCreated";
inline constexpr char CommentAdded[] = "CommentAdded";
inline constexpr char CommentRemoved[] = "CommentRemoved";
inline constexpr char SubscriberAdded[] = "SubscriberAdded";
// NewMessage and NewMessageThreshold are unrelated to the lookup: the common beginning does not
// make a subscriber of one receive the other.
inline constexpr char NewMessage[] = "NewMessage";
inline constexpr char NewMessageThreshold[] = "NewMessageThreshold";
inline constexpr char SettingsUpdated[] = "SettingsUpdated";
inline constexpr char AddPhotosToDesigner[] = "AddPhotosToDesigner";
inline constexpr char UserAddedFirstFrame[] = "UserAddedFirstFrame";
inline constexpr char RemoveLoopFromPlayer[] = "RemoveLoopFromPlayer";
inline constexpr char Error[] = "Error";
inline constexpr char ErrorExit[] = "ErrorExit";

}  // namespace QVEvent

namespace QVBagKey {

// The bag returns an untyped pointer, so setter and reader must also agree on the type behind each
// key; a wrong cast is not detected. A key can be set once per bag, and a second attempt leaves
// the first value in place.
inline constexpr char LoopId[] = "LoopId";
inline constexpr char FrameId[] = "FrameId";
inline constexpr char CommentId[] = "CommentId";
inline constexpr char MesgStr[] = "MesgStr";
inline constexpr char PlayLoop[] = "PlayLoop";
inline constexpr char IsPlaying[] = "IsPlaying";
inline constexpr char LoopCaption[] = "LoopCaption";
inline constexpr char LoopOwner[] = "LoopOwner";
inline constexpr char LoopExist[] = "LoopExist";
inline constexpr char SubscriberName[] = "SubscriberName";
inline constexpr char FrameViewedCount[] = "FrameViewedCount";
inline constexpr char notifyKey[] = "notifyKey";
inline constexpr char Loop[] = "Loop";
inline constexpr char Frames[] = "Frames";
inline constexpr char Frame[] = "Frame";
// Differs from FrameId only in the case of its last letter. Take the same constant on both sides
// instead of treating the two as interchangeable.
inline constexpr char FrameID[] = "FrameID";
inline constexpr char StagedFrames[] = "StagedFrames";
inline constexpr char Comments[] = "Comments";
inline constexpr char CurrentItem[] = "CurrentItem";
inline constexpr char DataIndex[] = "DataIndex";
inline constexpr char RotateFrames[] = "RotateFrames";
inline constexpr char RotateLeft[] = "RotateLeft";
inline constexpr char ActionFrames[] = "ActionFrames";
inline constexpr char ImageItem[] = "ImageItem";
inline constexpr char FrameCount[] = "FrameCount";
inline constexpr char ErrorMsgKey[] = "ErrorMsgKey";
inline constexpr char ErrorCodeKey[] = "ErrorCodeKey";
inline constexpr char ModifyType[] = "ModifyType";
inline constexpr char FramesImagePath[] = "FramesImagePath";
inline constexpr char FramesThumbPath[] = "FramesThumbPath";
inline constexpr char EditItemKey[] = "EditItemKey";
inline constexpr char EditMode[] = "EditMode";
inline constexpr char ViewCount[] = "ViewCount";
inline constexpr char Comment[] = "Comment";
inline constexpr char PermissionsFrames[] = "PermissionsFrames";
inline constexpr char URLData[] = "URLData";
inline constexpr char Title[] = "Title";
inline constexpr char Message[] = "Message";
// The spelling is part of the text that is looked up. Code that uses a literal with another
// spelling would find no value.
inline constexpr char MessaegIcon[] = "MessaegIcon";
inline constexpr char InplaceEdit[] = "InplaceEdit";
inline constexpr char Multiple[] = "Multiple";
inline constexpr char OutsideModify[] = "OutsideModify";
inline constexpr char KeyCode[] = "KeyCode";
inline constexpr char MessageFilter[] = "MessageFilter";
inline constexpr char Register[] = "Register";

}  // namespace QVBagKey
